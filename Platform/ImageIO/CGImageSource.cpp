/*
 * Recognises PNG, JPEG and HEIF data by its leading bytes, reads the image headers at construction
 * and decodes pixels only when an image is asked for. The source keeps the bytes, and each decode
 * starts from them again. HEIF data goes through the HEIF helpers, while PNG and JPEG go through a
 * Qt reader. Data that is not understood still gives a source, but one with no images, so the
 * index check in the accessors turns it into null results.
 */
#include "Platform/ImageIO/CGImageSource.hpp"

#include "Platform/CoreGraphics/CGImageBridge.hpp"
#include "Platform/Foundation/Errors/CocoaError.hpp"
#include "Platform/Foundation/Files/FileIO.hpp"
#include "Platform/ImageIO/HEIFCoding.hpp"
#include "Platform/ImageIO/ImageDecoding.hpp"
#include "Platform/ImageIO/JPEGOrientation.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <cmath>

namespace ImageIOSupport {

// Only the primaries are compared, so a P3 space counts as Display P3 whatever its transfer curve.
// Everything else, an invalid space included, is reported as sRGB.
CGColorSpaceRef colorSpaceOf(const QColorSpace& space) {
    if (space.isValid() && space.primaries() == QColorSpace::Primaries::DciP3D65) {
        return CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3);
    }
    return CGColorSpaceCreateWithName(kCGColorSpaceSRGB);
}

QColorSpace qColorSpace(const CGColorSpaceRef& space) {
    return QColorSpace(CGColorSpaceIsWideGamutRGB(space) ? QColorSpace::DisplayP3 : QColorSpace::SRgb);
}

} // namespace ImageIOSupport

namespace {

std::optional<std::string> sniffType(const Foundation::Data& bytes) {
    static const std::string_view png("\x89PNG\r\n\x1a\n", 8);
    auto view = bytes.view();
    // On a view shorter than the signature substr returns what there is, so short or empty data
    // just fails to match.
    if (view.substr(0, png.size()) == png) {
        return std::string(kUTTypePNG);
    }
    if (view.size() >= 3 && view.substr(0, 3) == "\xFF\xD8\xFF") {
        return std::string(kUTTypeJPEG);
    }
    if (ImageIOSupport::isHEIF(view)) {
        // substr(8, 4) throws on a view shorter than 8 bytes, so it must stay behind the isHEIF
        // check. The listed brands are reported as HEIC, and any other brand that isHEIF accepts
        // as general HEIF.
        auto brand = view.substr(8, 4);
        bool hevc = brand == "heic" || brand == "heix" || brand == "heim" || brand == "heis" || brand == "hevc" ||
                    brand == "hevx";
        return std::string(hevc ? kUTTypeHEIC : kUTTypeHEIF);
    }
    return std::nullopt;
}

// A reader over the source's bytes (which outlive it), told the format so it never guesses.
class Reader {
public:
    // fromRawData wraps the bytes without copying them, which is why the source has to outlive the
    // reader. Any type other than PNG is read as JPEG, so callers must branch off HEIF first.
    explicit Reader(const CGImageSource& source)
        : bytes_(QByteArray::fromRawData(reinterpret_cast<const char*>(source.bytes().data()),
                                         static_cast<qsizetype>(source.bytes().size()))),
          buffer_(&bytes_) {
        buffer_.open(QIODevice::ReadOnly);
        reader_.setDevice(&buffer_);
        reader_.setFormat(source.type() == kUTTypePNG ? "png" : "jpeg");
        // Pixels come out as stored; the orientation is reported as a property for the caller to
        // apply.
        reader_.setAutoTransform(false);
    }
    QImageReader& operator*() { return reader_; }
    QImageReader* operator->() { return &reader_; }

private:
    // The order matters: the buffer points at the bytes and the reader at the buffer, and members
    // are destroyed in reverse, so nothing is left pointing at a dead object.
    QByteArray bytes_;
    QBuffer buffer_;
    QImageReader reader_;
};

// Also rejects a source whose header could not be read, because its image list is empty.
bool hasImage(const CGImageSourceRef& source, std::size_t index) {
    return source && index < source->images().size();
}

bool isHEIFType(const std::optional<std::string>& type) { return type == kUTTypeHEIC || type == kUTTypeHEIF; }

// Accepts only 2, 4 and 8. Any other factor, or none, means a full-size decode rather than an
// error.
std::optional<std::int64_t> subsampleFactor(const CFDictionaryRef& options) {
    const CFValue* value = options ? options->valueForKey(kCGImageSourceSubsampleFactor) : nullptr;
    auto factor = value ? value->int64Value() : std::nullopt;
    if (factor && (*factor == 2 || *factor == 4 || *factor == 8)) {
        return factor;
    }
    return std::nullopt;
}

// A HEIF decoder has no reduced decode: the image is reduced after.
CGImageRef heifImage(const CGImageSource& source, std::size_t index, std::optional<std::int64_t> subsample) {
    QImage decoded = ImageIOSupport::decodeHEIF(source.bytes().view(), index);
    if (decoded.isNull()) {
        return nullptr;
    }
    if (subsample) {
        // Sizes round up: a width of 101 with factor 4 gives (101 + 3) / 4 = 26, and a width of 1
        // with factor 8 stays 1, so no side shrinks to 0.
        auto factor = static_cast<int>(*subsample);
        decoded = decoded.scaled((decoded.width() + factor - 1) / factor, (decoded.height() + factor - 1) / factor,
                                 Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    // The colour space follows the flag read with the header, not the decoded image, unlike the
    // PNG and JPEG path.
    auto space = CGColorSpaceCreateWithName(source.images()[index].wideGamut ? kCGColorSpaceDisplayP3 : kCGColorSpaceSRGB);
    return CoreGraphicsBridge::makeImage(decoded, space,
                                         decoded.hasAlphaChannel() ? kCGImageAlphaPremultipliedLast : kCGImageAlphaNoneSkipLast);
}

} // namespace

// The type is sniffed from bytes_, so that member has to be initialised first. If a later step
// fails, type_ stays set while the image list is empty: the type is known but the count is 0.
CGImageSource::CGImageSource(Foundation::Data bytes) : bytes_(std::move(bytes)), type_(sniffType(bytes_)) {
    if (!type_) {
        return;
    }
    if (isHEIFType(type_)) {
        auto contents = ImageIOSupport::readHEIF(bytes_.view());
        if (!contents) {
            return;
        }
        for (auto& image : contents->images) {
            images_.push_back(Header{image.pixelWidth, image.pixelHeight, image.hasAlpha, std::nullopt, image.wideGamut,
                                     std::move(image.xmp)});
        }
        // readHEIF must return an index inside its image list, since it is used directly as a
        // subscript. header_ then describes the primary image, which need not be the first.
        primaryIndex_ = contents->primaryIndex;
        header_ = images_[primaryIndex_];
        return;
    }
    Reader reader(*this);
    // Size and format come from the file's header, so no pixels are decoded here.
    auto size = reader->size();
    if (!size.isValid() || size.isEmpty()) {
        return;
    }
    Header header;
    header.pixelWidth = static_cast<std::size_t>(size.width());
    header.pixelHeight = static_cast<std::size_t>(size.height());
    header.hasAlpha = QImage::toPixelFormat(reader->imageFormat()).alphaUsage() == QPixelFormat::UsesAlpha;
    if (type_ == kUTTypeJPEG) {
        header.orientation = ImageIOSupport::jpegOrientation(bytes_.view());
    }
    // A PNG or JPEG has one image, so header_ and the only list entry are the same.
    header_ = header;
    images_.push_back(header);
}

CGImageSourceRef CGImageSourceCreateWithURL(const Foundation::URL& url, const CFDictionaryRef&) {
    if (!url.isFileURL()) {
        return nullptr;
    }
    // Null means that the file could not be read. A readable file that holds no known image gives
    // a source with a count of 0 instead.
    try {
        return std::make_shared<const CGImageSource>(Foundation::readWholeFile(url.path()));
    } catch (const Foundation::CocoaError&) {
        return nullptr;
    }
}

CGImageSourceRef CGImageSourceCreateWithData(Foundation::Data data, const CFDictionaryRef&) {
    return std::make_shared<const CGImageSource>(std::move(data));
}

std::optional<std::string> CGImageSourceGetType(const CGImageSourceRef& source) {
    return source ? source->type() : std::nullopt;
}

std::size_t CGImageSourceGetCount(const CGImageSourceRef& source) {
    return source ? source->images().size() : 0;
}

CFDictionaryRef CGImageSourceCopyPropertiesAtIndex(const CGImageSourceRef& source, std::size_t index,
                                                   const CFDictionaryRef&) {
    if (!hasImage(source, index)) {
        return nullptr;
    }
    const auto& header = source->images()[index];
    CFValue::Dictionary properties{
        {kCGImagePropertyPixelWidth, CFValue(static_cast<std::uint64_t>(header.pixelWidth))},
        {kCGImagePropertyPixelHeight, CFValue(static_cast<std::uint64_t>(header.pixelHeight))},
        {kCGImagePropertyHasAlpha, CFValue(header.hasAlpha)},
        {kCGImagePropertyColorModel, CFValue(kCGImagePropertyColorModelRGB)},
        {kCGImagePropertyDepth, CFValue(std::int64_t{8})},
    };
    // The key is left out when no orientation is known, so callers must not expect it to be
    // present.
    if (header.orientation) {
        properties[kCGImagePropertyOrientation] = CFValue(*header.orientation);
    }
    return CFValueCreate(CFValue(std::move(properties)));
}

CGImageRef CGImageSourceCreateImageAtIndex(const CGImageSourceRef& source, std::size_t index,
                                           const CFDictionaryRef& options) {
    if (!hasImage(source, index)) {
        return nullptr;
    }
    if (isHEIFType(source->type())) {
        return heifImage(*source, index, subsampleFactor(options));
    }
    Reader reader(*source);
    // The scaled size has to be set before read(). Rounding up as for HEIF, 4000 x 3001 with
    // factor 8 becomes 500 x 376.
    if (auto subsample = subsampleFactor(options)) {
        auto factor = static_cast<std::size_t>(*subsample);
        const auto& header = *source->header();
        // A JPEG decoder reduces while it decodes; other formats are reduced after.
        reader->setScaledSize(QSize(static_cast<int>((header.pixelWidth + factor - 1) / factor),
                                    static_cast<int>((header.pixelHeight + factor - 1) / factor)));
    }
    QImage decoded = reader->read();
    // A header that parsed does not promise good pixel data, so a listed image can still fail here
    // and give null.
    if (decoded.isNull()) {
        return nullptr;
    }
    auto space = ImageIOSupport::colorSpaceOf(decoded.colorSpace());
    // The alpha label follows the decoded image rather than the header, so it matches the pixels
    // handed over.
    if (decoded.hasAlphaChannel()) {
        return CoreGraphicsBridge::makeImage(decoded, space, kCGImageAlphaPremultipliedLast);
    }
    return CoreGraphicsBridge::makeImage(decoded, space, kCGImageAlphaNoneSkipLast);
}
