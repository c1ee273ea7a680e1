// Draws the program's pictures into the folder named on the command line:
// the main window's picture and logo, the exit button's picture and the date
// edit's calendar button; with --icons, the program's icon (the logo) in the
// sizes of a desktop's icon theme and as a Windows icon file. Run at build
// time; the pictures are ours, made of shapes only.

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QtMath>
#include <cstdio>
#include <string_view>
#include <vector>

namespace {

QImage canvas(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  return img;
}

// A service car in front of a filled-in form: the left picture of the main window.
QImage image1() {
  QImage img = canvas(300, 400);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);

  QLinearGradient sky(0, 0, 0, 400);
  sky.setColorAt(0, QColor(0x2B, 0x5F, 0xA8));
  sky.setColorAt(0.65, QColor(0x9C, 0xC7, 0xEE));
  sky.setColorAt(0.651, QColor(0x6E, 0x74, 0x7C));
  sky.setColorAt(1, QColor(0x4A, 0x4F, 0x56));
  p.fillRect(img.rect(), sky);

  // The form: a sheet with a folded corner, lines of text and a tick.
  QPainterPath sheet;
  sheet.moveTo(70, 30);
  sheet.lineTo(200, 30);
  sheet.lineTo(235, 65);
  sheet.lineTo(235, 225);
  sheet.lineTo(70, 225);
  sheet.closeSubpath();
  p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2));
  p.setBrush(Qt::white);
  p.drawPath(sheet);
  p.setBrush(QColor(0xDD, 0xDD, 0xDD));
  p.drawPolygon(QPolygonF({QPointF(200, 30), QPointF(200, 65), QPointF(235, 65)}));
  p.setPen(QPen(QColor(0x88, 0x99, 0xAA), 5, Qt::SolidLine, Qt::RoundCap));
  for (int k = 0; k < 6; ++k) {
    const int y = 85 + k * 22;
    p.drawLine(88, y, k % 2 ? 190 : 215, y);
  }
  p.setPen(QPen(QColor(0x1E, 0x9E, 0x3A), 10, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF({QPointF(150, 200), QPointF(170, 218), QPointF(222, 160)}));

  // The car.
  QPainterPath body;
  body.moveTo(22, 330);
  body.lineTo(22, 300);
  body.quadTo(26, 286, 48, 282);
  body.lineTo(88, 278);
  body.quadTo(110, 246, 140, 242);
  body.lineTo(200, 242);
  body.quadTo(226, 246, 246, 278);
  body.lineTo(268, 284);
  body.quadTo(282, 290, 282, 306);
  body.lineTo(282, 330);
  body.closeSubpath();
  QLinearGradient paint(0, 240, 0, 330);
  paint.setColorAt(0, QColor(0xE8, 0x3A, 0x2F));
  paint.setColorAt(1, QColor(0x9C, 0x1C, 0x14));
  p.setPen(QPen(QColor(0x55, 0x10, 0x0C), 3));
  p.setBrush(paint);
  p.drawPath(body);

  QPainterPath windows;
  windows.moveTo(104, 278);
  windows.quadTo(122, 254, 146, 252);
  windows.lineTo(166, 252);
  windows.lineTo(166, 278);
  windows.closeSubpath();
  windows.moveTo(176, 252);
  windows.lineTo(198, 252);
  windows.quadTo(218, 256, 232, 278);
  windows.lineTo(176, 278);
  windows.closeSubpath();
  p.setPen(QPen(QColor(0x33, 0x33, 0x33), 2));
  p.setBrush(QColor(0xCF, 0xE8, 0xFA));
  p.drawPath(windows);

  for (int cx : {80, 226}) {
    QRadialGradient tyre(cx, 330, 28);
    tyre.setColorAt(0, QColor(0x55, 0x55, 0x55));
    tyre.setColorAt(1, QColor(0x11, 0x11, 0x11));
    p.setPen(Qt::NoPen);
    p.setBrush(tyre);
    p.drawEllipse(QPointF(cx, 330), 28, 28);
    p.setBrush(QColor(0xC8, 0xC8, 0xC8));
    p.drawEllipse(QPointF(cx, 330), 12, 12);
  }
  p.setBrush(QColor(0xFF, 0xE0, 0x66));
  p.drawEllipse(QPointF(270, 298), 7, 5);
  return img;
}

// A gear with a spanner across it: the firm's logo, drawn on a square of
// 176 units (the program's icon draws it at other sizes).
void paintLogo(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  const QPointF c(88, 88);

  p.setPen(QPen(QColor(0x12, 0x2C, 0x5C), 6));
  p.setBrush(QColor(0xF4, 0xF7, 0xFC));
  p.drawEllipse(c, 82, 82);

  QPainterPath gear;
  gear.addEllipse(c, 50, 50);
  for (int k = 0; k < 10; ++k) {
    QTransform t;
    t.translate(c.x(), c.y());
    t.rotate(k * 36.0);
    QPainterPath tooth;
    tooth.addRoundedRect(QRectF(-10, -66, 20, 24), 3, 3);
    gear = gear.united(t.map(tooth));
  }
  QPainterPath hole;
  hole.addEllipse(c, 22, 22);
  gear = gear.subtracted(hole);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x2F, 0x6F, 0xC4));
  p.drawPath(gear);

  QPainterPath spanner;
  spanner.addRoundedRect(QRectF(-9, -50, 18, 100), 8, 8);
  spanner.addEllipse(QPointF(0, -58), 20, 20);
  QPainterPath jaw;
  jaw.addRect(QRectF(-8, -82, 16, 26));
  spanner = spanner.subtracted(jaw);
  QTransform t;
  t.translate(c.x(), c.y());
  t.rotate(45);
  p.setBrush(QColor(0xE0, 0x8A, 0x1E));
  p.setPen(QPen(QColor(0x6A, 0x3A, 0x06), 3));
  p.drawPath(t.map(spanner));
}

QImage logo() {
  QImage img = canvas(176, 176);
  QPainter p(&img);
  paintLogo(p);
  return img;
}

// The program's icon: the logo at a size of size x size pixels.
QImage icon(int size) {
  QImage img = canvas(size, size);
  QPainter p(&img);
  p.scale(size / 176.0, size / 176.0);
  paintLogo(p);
  p.end();
  return img.convertToFormat(QImage::Format_ARGB32);
}

constexpr int kIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

void put16(QByteArray& b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& b, quint32 v) {
  put16(b, int(v & 0xFFFF));
  put16(b, int(v >> 16));
}

// A Windows icon file holding the icon at 16, 24, 32, 48 and 256 pixels: the
// small ones as 32-bit bitmaps (with their all-clear AND mask), the largest
// as PNG, as Windows' own icons are made.
QByteArray windowsIcon() {
  const int sizes[] = {16, 24, 32, 48, 256};
  std::vector<QByteArray> images;
  for (int size : sizes) {
    const QImage img = icon(size);
    QByteArray data;
    if (size == 256) {
      QBuffer buffer(&data);
      buffer.open(QIODevice::WriteOnly);
      img.save(&buffer, "PNG");
    } else {
      put32(data, 40);        // BITMAPINFOHEADER
      put32(data, size);      // width
      put32(data, size * 2);  // height: the colour rows and the mask's
      put16(data, 1);         // planes
      put16(data, 32);        // bits per pixel
      put32(data, 0);         // BI_RGB
      put32(data, 0);
      put32(data, 0);
      put32(data, 0);
      put32(data, 0);
      put32(data, 0);
      for (int y = size - 1; y >= 0; --y) {  // bottom-up, BGRA
        const auto* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < size; ++x) put32(data, row[x]);
      }
      const int maskRow = ((size + 31) / 32) * 4;
      data.append(QByteArray(maskRow * size, '\0'));
    }
    images.push_back(data);
  }
  QByteArray ico;
  put16(ico, 0);  // reserved
  put16(ico, 1);  // an icon
  put16(ico, int(images.size()));
  quint32 offset = 6 + 16 * quint32(images.size());
  for (size_t k = 0; k < images.size(); ++k) {
    const int size = sizes[k];
    ico.append(char(size == 256 ? 0 : size));
    ico.append(char(size == 256 ? 0 : size));
    ico.append(char(0));  // no palette
    ico.append(char(0));
    put16(ico, 1);   // planes
    put16(ico, 32);  // bits per pixel
    put32(ico, quint32(images[k].size()));
    put32(ico, offset);
    offset += quint32(images[k].size());
  }
  for (const QByteArray& data : images) ico.append(data);
  return ico;
}

// --icons FOLDER: ptgszlah-N.png for each size and ptgszlah.ico.
int drawIcons(const QString& out) {
  for (int size : kIconSizes) {
    const QString name = out + QStringLiteral("ptgszlah-%1.png").arg(size);
    if (!icon(size).save(name, "PNG")) {
      std::fprintf(stderr, "cannot write %s\n", qPrintable(name));
      return 1;
    }
  }
  QFile ico(out + QStringLiteral("ptgszlah.ico"));
  if (!ico.open(QIODevice::WriteOnly) || ico.write(windowsIcon()) < 0 || !ico.flush()) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(ico.fileName()));
    return 1;
  }
  return 0;
}

// An open door with an arrow going out of it: the exit button's picture.
QImage kilepes() {
  QImage img = canvas(40, 40);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x44, 0x2A, 0x12), 2));
  p.setBrush(QColor(0xB0, 0x74, 0x3A));
  p.drawRect(QRectF(4, 3, 20, 34));
  p.setBrush(QColor(0x6B, 0x42, 0x1C));
  p.drawPolygon(QPolygonF({QPointF(4, 3), QPointF(16, 8), QPointF(16, 40), QPointF(4, 37)}));
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x1E, 0x9E, 0x3A));
  p.drawPolygon(QPolygonF({QPointF(18, 16), QPointF(28, 16), QPointF(28, 10), QPointF(38, 20),
                           QPointF(28, 30), QPointF(28, 24), QPointF(18, 24)}));
  return img;
}

// A calendar leaf: the date edit's drop-down button.
QImage naptar() {
  QImage img = canvas(32, 32);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x44, 0x44, 0x44), 1.5));
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(3, 5, 26, 24), 3, 3);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0xC8, 0x2A, 0x22));
  p.drawRect(QRectF(4, 6, 24, 6));
  p.setBrush(QColor(0x55, 0x55, 0x55));
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 4; ++k) p.drawRect(QRectF(6.5 + k * 5.5, 14.5 + r * 4.5, 3, 3));
  p.setBrush(QColor(0x44, 0x44, 0x44));
  p.drawRect(QRectF(9, 2, 2.5, 6));
  p.drawRect(QRectF(20.5, 2, 2.5, 6));
  return img;
}

}  // namespace

int main(int argc, char** argv) {
  const bool icons = argc == 3 && std::string_view(argv[1]) == "--icons";
  if (argc != 2 && !icons) {
    std::fprintf(stderr, "usage: %s [--icons] OUTPUT-FOLDER\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  if (icons) return drawIcons(QString::fromLocal8Bit(argv[2]) + QLatin1Char('/'));
  const QString out = QString::fromLocal8Bit(argv[1]) + QLatin1Char('/');
  const struct {
    const char* name;
    QImage image;
  } pictures[] = {{"image1.png", image1()}, {"ugyfel_logo.png", logo()},
                  {"kilepes.png", kilepes()}, {"naptar.png", naptar()}};
  for (const auto& pic : pictures) {
    if (!pic.image.save(out + QString::fromLatin1(pic.name), "PNG")) {
      std::fprintf(stderr, "cannot write %s%s\n", qPrintable(out), pic.name);
      return 1;
    }
  }
  return 0;
}
