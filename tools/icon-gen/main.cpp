// Renders resources/icons/movola.svg into the multi-size resources/app_icon.ico and
// resources/icons/calendar.svg into resources/assets/png/Calendar.png.
//
//   movola-icon-gen <source dir>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QtEndian>

#include <cstdio>

namespace {

// Returns the drawing as PNG bytes, or an empty array when the SVG cannot be loaded; main treats
// empty as failure. The target rectangle is the whole square, so the drawing is scaled to each
// requested size instead of being resampled from a larger bitmap.
QByteArray renderPng(const QString &svgPath, int size) {
    QSvgRenderer renderer(svgPath);
    if (!renderer.isValid()) {
        return {};
    }
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised memory, so without this fill the areas the SVG leaves bare
    // would show random pixels.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    renderer.render(&painter, QRectF(0, 0, size, size));
    // Ends painting before the image is read by save().
    painter.end();
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// ICO numbers are little-endian on every host; converting first lets the raw bytes be appended as
// they lie in memory.
void putLe16(QByteArray &out, quint16 value) {
    const quint16 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 2);
}

void putLe32(QByteArray &out, quint32 value) {
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char *>(&le), 4);
}

// An ICO file whose entries are PNG images (accepted by every system since Windows Vista).
QByteArray icoFromPngs(const QList<QPair<int, QByteArray>> &images) {
    QByteArray out;
    putLe16(out, 0);
    putLe16(out, 1); // icon resource type
    putLe16(out, static_cast<quint16>(images.size()));
    // Picture data starts after the 6-byte header and one 16-byte entry per image. With six images
    // the first PNG sits at 6 + 16 * 6 = 102; if it has 900 bytes, the second starts at 1002.
    quint32 offset = 6 + 16 * static_cast<quint32>(images.size());
    for (const auto &[size, png] : images) {
        out.append(static_cast<char>(size >= 256 ? 0 : size)); // 0 means 256
        out.append(static_cast<char>(size >= 256 ? 0 : size));
        out.append(char(0)); // no palette
        out.append(char(0));
        putLe16(out, 1);  // colour planes
        putLe16(out, 32); // bits per pixel
        putLe32(out, static_cast<quint32>(png.size()));
        putLe32(out, offset);
        offset += static_cast<quint32>(png.size());
    }
    // Must follow the same order as the entries above, because their offsets were summed in that
    // order.
    for (const auto &image : images) {
        out.append(image.second);
    }
    return out;
}

bool writeFile(const QString &path, const QByteArray &bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // A failed open skips the write, and a short write counts as failure too.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s (%lld bytes)\n", qPrintable(path), static_cast<long long>(bytes.size()));
    return true;
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: movola-icon-gen <source dir>\n");
        return 2;
    }
    const QDir source(QString::fromLocal8Bit(argv[1]));
    QList<QPair<int, QByteArray>> images;
    // All rendering comes before the first write, so a drawing that fails to load leaves the
    // existing output files untouched.
    for (int size : {16, 24, 32, 48, 64, 256}) {
        const QByteArray png = renderPng(source.filePath("resources/icons/movola.svg"), size);
        if (png.isEmpty()) {
            std::fprintf(stderr, "cannot render resources/icons/movola.svg\n");
            return 1;
        }
        images.append({size, png});
    }
    const QByteArray calendar = renderPng(source.filePath("resources/icons/calendar.svg"), 64);
    if (calendar.isEmpty()) {
        std::fprintf(stderr, "cannot render resources/icons/calendar.svg\n");
        return 1;
    }
    const bool ok = writeFile(source.filePath("resources/app_icon.ico"), icoFromPngs(images)) &&
                    writeFile(source.filePath("resources/assets/png/Calendar.png"), calendar);
    return ok ? 0 : 1;
}
