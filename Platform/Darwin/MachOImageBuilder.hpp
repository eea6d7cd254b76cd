#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace Darwin {

// Builds a 64-bit Mach-O image in memory, as far as a symbol-table scan reads one: the header, an LC_SEGMENT_64
// "__LINKEDIT" command, an LC_SYMTAB command, further commands a caller adds, then the symbol records (nlist_64)
// and the string table. File offsets count from the image's first byte. Header-only, so that the private
// framework's library can describe itself without linking anything.
class MachOImageBuilder {
public:
    static constexpr std::uint32_t magic64 = 0xfeedfacf;
    static constexpr std::uint32_t loadCommandSymbolTable = 2;
    static constexpr std::uint32_t loadCommandSegment64 = 25;

    // A record with string index 0 (no name) when `name` is empty.
    MachOImageBuilder& addSymbol(std::string name, std::uint64_t value, std::uint8_t type = 0x0e) {
        symbols_.push_back(Symbol{std::move(name), value, type});
        return *this;
    }
    MachOImageBuilder& setSymbolValue(const std::string& name, std::uint64_t value) {
        for (auto& symbol : symbols_) {
            if (symbol.name == name) {
                symbol.value = value;
            }
        }
        return *this;
    }
    // The link-edit segment's virtual address; its file offset is where the tables begin unless given.
    MachOImageBuilder& setLinkEdit(std::uint64_t virtualAddress, std::optional<std::uint64_t> fileOffset = {}) {
        linkEditAddress_ = virtualAddress;
        linkEditFileOffset_ = fileOffset;
        return *this;
    }
    MachOImageBuilder& setLinkEditSegmentName(std::string name) {
        linkEditName_ = std::move(name);
        return *this;
    }
    MachOImageBuilder& omitSymbolTableCommand() {
        withSymbolTable_ = false;
        return *this;
    }
    MachOImageBuilder& omitLinkEditCommand() {
        withLinkEdit_ = false;
        return *this;
    }
    // A command of another kind, placed before the two the scan needs.
    MachOImageBuilder& addOtherCommand(std::uint32_t command, std::uint32_t size) {
        others_.push_back(Other{command, size < 8 ? 8 : size});
        return *this;
    }

    std::vector<std::uint8_t> build() const {
        std::uint32_t commandsSize = 0;
        std::uint32_t commandCount = 0;
        for (const auto& other : others_) {
            commandsSize += other.size;
            ++commandCount;
        }
        if (withLinkEdit_) {
            commandsSize += 72;
            ++commandCount;
        }
        if (withSymbolTable_) {
            commandsSize += 24;
            ++commandCount;
        }
        std::size_t symbolsOffset = 32 + commandsSize;
        std::size_t stringsOffset = symbolsOffset + 16 * symbols_.size();
        std::string strings(1, '\0');
        std::vector<std::uint32_t> indexes;
        for (const auto& symbol : symbols_) {
            if (symbol.name.empty()) {
                indexes.push_back(0);
            } else {
                indexes.push_back(static_cast<std::uint32_t>(strings.size()));
                strings += symbol.name;
                strings.push_back('\0');
            }
        }
        std::vector<std::uint8_t> image(stringsOffset + strings.size(), 0);
        put32(image, 0, magic64);
        put32(image, 4, 0x01000007);
        put32(image, 12, 6);
        put32(image, 16, commandCount);
        put32(image, 20, commandsSize);
        std::size_t at = 32;
        for (const auto& other : others_) {
            put32(image, at, other.command);
            put32(image, at + 4, other.size);
            at += other.size;
        }
        if (withLinkEdit_) {
            put32(image, at, loadCommandSegment64);
            put32(image, at + 4, 72);
            std::memcpy(image.data() + at + 8, linkEditName_.data(), std::min<std::size_t>(linkEditName_.size(), 16));
            put64(image, at + 24, linkEditAddress_);
            put64(image, at + 32, image.size() - symbolsOffset);
            put64(image, at + 40, linkEditFileOffset_.value_or(0));
            put64(image, at + 48, image.size() - symbolsOffset);
            at += 72;
        }
        if (withSymbolTable_) {
            put32(image, at, loadCommandSymbolTable);
            put32(image, at + 4, 24);
            put32(image, at + 8, static_cast<std::uint32_t>(symbolsOffset));
            put32(image, at + 12, static_cast<std::uint32_t>(symbols_.size()));
            put32(image, at + 16, static_cast<std::uint32_t>(stringsOffset));
            put32(image, at + 20, static_cast<std::uint32_t>(strings.size()));
        }
        for (std::size_t i = 0; i < symbols_.size(); ++i) {
            std::size_t record = symbolsOffset + 16 * i;
            put32(image, record, indexes[i]);
            image[record + 4] = symbols_[i].type;
            put64(image, record + 8, symbols_[i].value);
        }
        std::memcpy(image.data() + stringsOffset, strings.data(), strings.size());
        return image;
    }

    // The slide under which the link-edit base (slide + segment address − segment file offset) is the address of
    // the image's first byte, for an image built with these link-edit numbers and placed at `image`.
    std::intptr_t slideFor(const void* image) const {
        return static_cast<std::intptr_t>(reinterpret_cast<std::uintptr_t>(image) - linkEditAddress_ +
                                          linkEditFileOffset_.value_or(0));
    }

private:
    struct Symbol {
        std::string name;
        std::uint64_t value;
        std::uint8_t type;
    };
    struct Other {
        std::uint32_t command;
        std::uint32_t size;
    };

    static void put32(std::vector<std::uint8_t>& image, std::size_t at, std::uint32_t value) {
        std::memcpy(image.data() + at, &value, 4);
    }
    static void put64(std::vector<std::uint8_t>& image, std::size_t at, std::uint64_t value) {
        std::memcpy(image.data() + at, &value, 8);
    }

    std::vector<Symbol> symbols_;
    std::vector<Other> others_;
    std::uint64_t linkEditAddress_ = 0x100000;
    std::optional<std::uint64_t> linkEditFileOffset_;
    std::string linkEditName_ = "__LINKEDIT";
    bool withSymbolTable_ = true;
    bool withLinkEdit_ = true;
};

} // namespace Darwin
