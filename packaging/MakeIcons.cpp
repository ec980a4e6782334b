// SPDX-License-Identifier: GPL-3.0-or-later
// Build step: renders the program's icon (the door station's front, drawn in
// code like every other picture of the program) into the icon theme's
// folders: OUTDIR/hicolor/NxN/apps/kpl27-config.png for each standard size;
// with --ico, into one Windows icon file holding every size, which the
// Windows program carries as its resource.

#include "workbench/Artwork.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QtEndian>

#include <cstdio>

namespace {

void PutLE16(QByteArray &out, quint16 v)
{
    char b[2];
    qToLittleEndian(v, b);
    out.append(b, 2);
}

void PutLE32(QByteArray &out, quint32 v)
{
    char b[4];
    qToLittleEndian(v, b);
    out.append(b, 4);
}

// One image of an icon file: PNG for 256 pixels (what Windows expects at
// that size), else a 32-bit bitmap with its transparency mask, which every
// reader of icons understands.
QByteArray IconEntryData(const QImage &source)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    QByteArray data;
    if (image.width() >= 256) {
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return data;
    }
    const int w = image.width(), h = image.height();
    const int maskStride = ((w + 31) / 32) * 4;
    PutLE32(data, 40);  // BITMAPINFOHEADER
    PutLE32(data, quint32(w));
    PutLE32(data, quint32(2 * h));  // colour and mask, one above the other
    PutLE16(data, 1);
    PutLE16(data, 32);
    PutLE32(data, 0);
    PutLE32(data, quint32(w * h * 4 + maskStride * h));
    for (int i = 0; i < 4; ++i)
        PutLE32(data, 0);
    for (int y = h - 1; y >= 0; --y) {  // bottom-up, BGRA
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            PutLE32(data, line[x]);
    }
    for (int y = h - 1; y >= 0; --y) {
        QByteArray row(maskStride, '\0');
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            if (qAlpha(line[x]) == 0)
                row[x / 8] = char(row[x / 8] | (0x80 >> (x % 8)));
        data.append(row);
    }
    return data;
}

bool WriteIconFile(const QString &file)
{
    QList<QByteArray> images;
    QList<int> sizes;
    for (const int size : kpl27::AppIconSizes) {
        sizes.append(size);
        images.append(IconEntryData(kpl27::AppIconImage(size)));
    }
    QByteArray out;
    PutLE16(out, 0);
    PutLE16(out, 1);  // an icon
    PutLE16(out, quint16(images.size()));
    quint32 offset = 6 + 16 * quint32(images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        const char side = char(sizes[i] >= 256 ? 0 : sizes[i]);  // 0 stands for 256
        out.append(side);
        out.append(side);
        out.append('\0');  // no palette
        out.append('\0');
        PutLE16(out, 1);
        PutLE16(out, 32);
        PutLE32(out, quint32(images[i].size()));
        PutLE32(out, offset);
        offset += quint32(images[i].size());
    }
    for (const QByteArray &image : images)
        out.append(image);
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(out) == out.size() && f.flush();
}

}  // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc == 3 && QByteArray(argv[1]) == "--ico") {
        const QString file = QString::fromLocal8Bit(argv[2]);
        if (!WriteIconFile(file)) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n       %s --ico FILE.ico\n", argv[0], argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    for (const int size : kpl27::AppIconSizes) {
        const QString dir = QStringLiteral("%1/hicolor/%2x%2/apps").arg(out).arg(size);
        const QString file = dir + QStringLiteral("/kpl27-config.png");
        if (!QDir().mkpath(dir) || !kpl27::AppIconImage(size).save(file, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
