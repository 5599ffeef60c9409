/*
 * Decodes an icon file in three steps: decode picks a picture from the bytes, decodePicture turns
 * its format into a decoder name, and decodeAs reads and shrinks it. A failure at any step comes
 * back as a null image.
 */
#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <app/ui/ApplicationIconDecoder.hpp>

namespace sorvel::ApplicationIconDecoder {

QImage decodeAs(std::string_view bytes, const char* format) {
    // Wraps the caller's bytes without copying them; they need to stay alive only until the read
    // below is done.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) {
        return {};
    }
    QImageReader reader(&buffer, format);
    // Without a decoder of that name, the reader would otherwise guess one from
    // the content, and a guess can reach any installed plugin.
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    reader.setAllocationLimit(allocationLimitMegabytes);
    QImage image = reader.read();
    if (image.isNull() || image.width() > static_cast<int>(ApplicationIconFile::maximumSide) ||
        image.height() > static_cast<int>(ApplicationIconFile::maximumSide)) {
        return {};
    }
    // Shrinks but never enlarges: 1024 × 512 becomes 128 × 64, while 64 × 64 stays as it is.
    if (image.width() > drawnSide || image.height() > drawnSide) {
        image = image.scaled(drawnSide, drawnSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

QImage decodePicture(const ApplicationIconFile::Picture& picture) {
    return decodeAs(picture.bytes,
                    picture.format == ApplicationIconFile::PictureFormat::png ? "png" : "icns");
}

QImage decode(std::string_view file) {
    const std::optional<ApplicationIconFile::Picture> picture = ApplicationIconFile::choose(file);
    if (!picture) {
        return {};
    }
    return decodePicture(*picture);
}

} // namespace sorvel::ApplicationIconDecoder
