/*
 * Reads and writes HEIF files through libheif, with Qt holding pixels and colour profiles. Reading
 * and decoding both parse the bytes afresh and take the top-level images from the same ID list, so
 * an index from readHEIF names the same image in decodeHEIF. Encoding goes the other way: images
 * enter one context in turn, the primary one is marked last, and the finished file is collected in
 * a string. The libheif objects are held by owning pointers, so early returns release them. The
 * metadata lookup at the end works on an XMP packet's text alone.
 */
#include "Platform/ImageIO/HEIFCoding.hpp"

#include <libheif/heif.h>

#include <QColorSpace>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace ImageIOSupport {

namespace {

// libheif keeps its codec list once per process; it is set up on first use and kept for the process.
void initialiseOnce() {
    // A function-local static is initialised once even when several threads arrive together, so
    // callers may call this freely before using libheif.
    static const bool initialised = [] {
        heif_init(nullptr);
        return true;
    }();
    (void)initialised;
}

// libheif is a C interface with a separate release function per kind of object, hence one deleter
// for each. unique_ptr doesn't call a deleter for a null pointer.
struct ContextDeleter {
    void operator()(heif_context* context) const { heif_context_free(context); }
};
struct HandleDeleter {
    void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct ImageDeleter {
    void operator()(heif_image* image) const { heif_image_release(image); }
};
struct EncoderDeleter {
    void operator()(heif_encoder* encoder) const { heif_encoder_release(encoder); }
};
using Context = std::unique_ptr<heif_context, ContextDeleter>;
using Handle = std::unique_ptr<heif_image_handle, HandleDeleter>;
using Image = std::unique_ptr<heif_image, ImageDeleter>;
using Encoder = std::unique_ptr<heif_encoder, EncoderDeleter>;

bool succeeded(const heif_error& error) { return error.code == heif_error_Ok; }

// A context over the bytes (which outlive it); null when they do not parse.
Context openContext(std::string_view bytes) {
    initialiseOnce();
    Context context(heif_context_alloc());
    // Parsing without a copy leaves the context pointing into the caller's bytes, so they must
    // stay alive and unchanged for as long as the context is used, decoding included.
    if (!context ||
        !succeeded(heif_context_read_from_memory_without_copy(context.get(), bytes.data(), bytes.size(), nullptr))) {
        return nullptr;
    }
    return context;
}

std::vector<heif_item_id> topLevelIDs(heif_context* context) {
    int count = heif_context_get_number_of_top_level_images(context);
    // A negative count would turn into a huge size when cast, so it is clamped to zero first.
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    if (!ids.empty()) {
        // The call returns how many IDs it filled in; shrinking to that number keeps unfilled
        // entries out of the list.
        ids.resize(static_cast<std::size_t>(heif_context_get_list_of_top_level_image_IDs(context, ids.data(), count)));
    }
    return ids;
}

Handle imageHandle(heif_context* context, heif_item_id id) {
    heif_image_handle* handle = nullptr;
    if (!succeeded(heif_context_get_image_handle(context, id, &handle))) {
        return nullptr;
    }
    return Handle(handle);
}

std::optional<std::string> xmpPacket(const heif_image_handle* handle) {
    // XMP is stored as a "mime" item. That kind can carry other content too, so the loop below
    // also compares the content type.
    int count = heif_image_handle_get_number_of_metadata_blocks(handle, "mime");
    std::vector<heif_item_id> ids(static_cast<std::size_t>(std::max(count, 0)));
    if (!ids.empty()) {
        heif_image_handle_get_list_of_metadata_block_IDs(handle, "mime", ids.data(), count);
    }
    for (auto id : ids) {
        const char* contentType = heif_image_handle_get_metadata_content_type(handle, id);
        if (!contentType || std::strcmp(contentType, "application/rdf+xml") != 0) {
            continue;
        }
        // The string is made at full size first because libheif writes straight into its buffer.
        // If reading this block fails, the loop goes on to the next.
        std::string packet(heif_image_handle_get_metadata_size(handle, id), '\0');
        if (succeeded(heif_image_handle_get_metadata(handle, id, packet.data()))) {
            return packet;
        }
    }
    return std::nullopt;
}

bool isWideGamut(const heif_image_handle* handle) {
    heif_color_profile_nclx* nclx = nullptr;
    // An nclx profile states its primaries as a code and settles the question when present; the
    // ICC profile is looked at only without one. The profile is allocated by libheif and must be
    // freed here.
    if (succeeded(heif_image_handle_get_nclx_color_profile(handle, &nclx)) && nclx) {
        bool wide = nclx->color_primaries == heif_color_primaries_SMPTE_EG_432_1;
        heif_nclx_color_profile_free(nclx);
        return wide;
    }
    std::size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    if (size == 0) {
        return false;
    }
    QByteArray icc(static_cast<qsizetype>(size), '\0');
    if (!succeeded(heif_image_handle_get_raw_color_profile(handle, icc.data()))) {
        return false;
    }
    auto space = QColorSpace::fromIccProfile(icc);
    // A profile that Qt cannot parse counts as not wide. Only the primaries are compared, so the
    // transfer curve makes no difference.
    return space.isValid() && space.primaries() == QColorSpace::Primaries::DciP3D65;
}

// Write callback for libheif. Appending keeps the result right however many pieces the file
// arrives in; userdata must be the std::string given to heif_context_write.
heif_error writeToString(heif_context*, const void* data, size_t size, void* userdata) {
    static_cast<std::string*>(userdata)->append(static_cast<const char*>(data), size);
    return heif_error{heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace

bool isHEIF(std::string_view bytes) {
    // A file type box opens with a four-byte size, the letters "ftyp" and a four-byte major brand,
    // which makes 12 bytes the least that can be judged.
    if (bytes.size() < 12 || bytes.substr(4, 4) != "ftyp") {
        return false;
    }
    initialiseOnce();
    // The cap of 64 keeps the length within int for a file of any size.
    auto result = heif_check_filetype(reinterpret_cast<const std::uint8_t*>(bytes.data()),
                                      static_cast<int>(std::min<std::size_t>(bytes.size(), 64)));
    return result == heif_filetype_yes_supported;
}

std::optional<HEIFContents> readHEIF(std::string_view bytes) {
    auto context = openContext(bytes);
    if (!context) {
        return std::nullopt;
    }
    auto ids = topLevelIDs(context.get());
    heif_item_id primary = 0;
    // A file without a top-level image or without a primary one is treated as unreadable.
    if (ids.empty() || !succeeded(heif_context_get_primary_image_ID(context.get(), &primary))) {
        return std::nullopt;
    }
    HEIFContents contents;
    for (std::size_t index = 0; index < ids.size(); ++index) {
        auto handle = imageHandle(context.get(), ids[index]);
        if (!handle) {
            // One image that cannot be opened fails the whole file. Skipping it would shift the
            // later entries, and their indices would no longer match the ones decodeHEIF uses.
            return std::nullopt;
        }
        HEIFImage image;
        image.pixelWidth = static_cast<std::size_t>(std::max(heif_image_handle_get_width(handle.get()), 0));
        image.pixelHeight = static_cast<std::size_t>(std::max(heif_image_handle_get_height(handle.get()), 0));
        image.hasAlpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
        image.wideGamut = isWideGamut(handle.get());
        image.xmp = xmpPacket(handle.get());
        if (image.pixelWidth == 0 || image.pixelHeight == 0) {
            return std::nullopt;
        }
        if (ids[index] == primary) {
            contents.primaryIndex = index;
        }
        contents.images.push_back(std::move(image));
    }
    return contents;
}

QImage decodeHEIF(std::string_view bytes, std::size_t index) {
    auto context = openContext(bytes);
    // A context that failed to open gives an empty list, so the range check below covers both
    // failures.
    auto ids = context ? topLevelIDs(context.get()) : std::vector<heif_item_id>{};
    if (index >= ids.size()) {
        return {};
    }
    auto handle = imageHandle(context.get(), ids[index]);
    if (!handle) {
        return {};
    }
    bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
    heif_image* decodedImage = nullptr;
    // Interleaved output puts all channels in one plane, which is the layout the QImage view below
    // expects: four bytes a pixel with alpha, three without.
    if (!succeeded(heif_decode_image(handle.get(), &decodedImage, heif_colorspace_RGB,
                                     alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB, nullptr))) {
        return {};
    }
    Image decoded(decodedImage);
    int stride = 0;
    const std::uint8_t* plane = heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (!plane || width <= 0 || height <= 0) {
        return {};
    }
    // The view borrows libheif's plane; the copy owns its pixels.
    QImage view(plane, width, height, stride, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    // Source and target formats differ in both cases, so Qt has to build a new buffer. A
    // conversion to the same format could return the view itself, whose pixels go away with
    // `decoded`.
    return view.convertToFormat(alpha ? QImage::Format_RGBA8888_Premultiplied : QImage::Format_RGBX8888);
}

std::optional<std::string> encodeHEIF(const std::vector<HEIFImageToWrite>& images, std::size_t primaryIndex,
                                      std::optional<double> quality) {
    initialiseOnce();
    // Checking the primary index up front keeps the later lookup in `handles` within range.
    if (images.empty() || primaryIndex >= images.size()) {
        return std::nullopt;
    }
    Context context(heif_context_alloc());
    heif_encoder* encoderPointer = nullptr;
    if (!context || !succeeded(heif_context_get_encoder_for_format(context.get(), heif_compression_HEVC, &encoderPointer))) {
        return std::nullopt;
    }
    Encoder encoder(encoderPointer);
    // Quality comes as a fraction and libheif takes a percentage: 0.75 becomes 75, and none given
    // means 90.
    heif_encoder_set_lossy_quality(encoder.get(), quality ? static_cast<int>(std::lround(*quality * 100)) : 90);
    std::vector<Handle> handles;
    for (const auto& toWrite : images) {
        if (toWrite.image.isNull()) {
            return std::nullopt;
        }
        bool alpha = toWrite.image.hasAlphaChannel();
        // The pixels go in with straight alpha, so a premultiplied input is converted back here.
        QImage pixels = toWrite.image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        heif_image* imagePointer = nullptr;
        if (!succeeded(heif_image_create(pixels.width(), pixels.height(), heif_colorspace_RGB,
                                         alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                                         &imagePointer))) {
            return std::nullopt;
        }
        Image image(imagePointer);
        if (!succeeded(heif_image_add_plane(image.get(), heif_channel_interleaved, pixels.width(), pixels.height(), 8))) {
            return std::nullopt;
        }
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image.get(), heif_channel_interleaved, &stride);
        auto rowBytes = static_cast<std::size_t>(pixels.width() * (alpha ? 4 : 3));
        for (int y = 0; y < pixels.height(); ++y) {
            // Rows are copied one at a time because the two buffers may pad them differently. Five
            // RGB pixels are 15 bytes, for example, but QImage aligns the scan line to 16.
            std::memcpy(plane + static_cast<std::ptrdiff_t>(y) * stride, pixels.constScanLine(y), rowBytes);
        }
        heif_image_handle* handlePointer = nullptr;
        if (!succeeded(heif_context_encode_image(context.get(), image.get(), encoder.get(), nullptr, &handlePointer))) {
            return std::nullopt;
        }
        Handle handle(handlePointer);
        // Metadata is attached through the handle that encoding returned, so it can only follow
        // the encode step.
        if (toWrite.xmp &&
            !succeeded(heif_context_add_XMP_metadata(context.get(), handle.get(), toWrite.xmp->data(),
                                                     static_cast<int>(toWrite.xmp->size())))) {
            return std::nullopt;
        }
        handles.push_back(std::move(handle));
    }
    // The loop adds one handle per input or returns, so handles and inputs share their indices.
    if (!succeeded(heif_context_set_primary_image(context.get(), handles[primaryIndex].get()))) {
        return std::nullopt;
    }
    std::string file;
    heif_writer writer{1, &writeToString};
    if (!succeeded(heif_context_write(context.get(), &writer, &file))) {
        return std::nullopt;
    }
    return file;
}

std::optional<std::string> xmpValue(std::string_view packet, std::string_view tagPath) {
    // Names are compared as written, prefix included; the namespace a prefix is bound to isn't
    // looked up. The first match in document order wins, and an element's attributes are tried
    // before its own name. Malformed XML ends the loop, giving nothing unless a match came
    // earlier.
    QXmlStreamReader reader(QByteArray(packet.data(), static_cast<qsizetype>(packet.size())));
    const auto wanted = QString::fromUtf8(tagPath.data(), static_cast<qsizetype>(tagPath.size()));
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        for (const auto& attribute : reader.attributes()) {
            if (attribute.qualifiedName() == wanted) {
                return attribute.value().toString().toStdString();
            }
        }
        if (reader.qualifiedName() == wanted) {
            // Text inside child elements is left out. An error before the closing tag gives
            // nothing rather than a partial value.
            auto text = reader.readElementText(QXmlStreamReader::SkipChildElements);
            return reader.hasError() ? std::nullopt : std::optional(text.toStdString());
        }
    }
    return std::nullopt;
}

} // namespace ImageIOSupport
