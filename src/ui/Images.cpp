/*
 * Paints the program's icons and pictures in code, without loading image files. Each motif
 * function draws in grid units on the painter it is given; Draw supplies a transparent pixmap and
 * the scaling, and IconOf repeats that for several sizes. AboutPicture works in pixels instead and
 * reuses Card on its landscape. QPixmap needs the application object, so it must exist before any
 * of these are called.
 */
#include "ui/Images.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <functional>

namespace vireo {

namespace {

// The pictures are drawn on a 16-unit grid and scaled to the size asked for.
using Drawing = std::function<void(QPainter&)>;

QPixmap Draw(int width, int height, qreal units, const Drawing& drawing) {
  QPixmap pixmap(width, height);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // With 48 pixels and 16 units the factor is 3, so a pen 0.8 wide comes out 2.4 pixels wide and
  // the motifs need not know the size.
  painter.scale(width / units, height / units);
  drawing(painter);
  return pixmap;
}

QIcon IconOf(const Drawing& drawing) {
  QIcon icon;
  // Painted anew for each size, which keeps the edges sharper than scaling one bitmap would.
  for (int size : {16, 24, 32, 48}) icon.addPixmap(Draw(size, size, 16, drawing));
  return icon;
}

void Gear(QPainter& p) {
  QPainterPath teeth;
  for (int i = 0; i < 8; ++i) {
    const qreal angle = i * M_PI / 4;
    // Eight centres, 45 degrees apart, 5.6 from the middle. For i = 2 the centre is (8, 13.6),
    // below the middle because y grows downwards; with the radius of 1.7 a tooth reaches 7.3 out,
    // within the 8 available.
    const QPointF centre(8 + 5.6 * qCos(angle), 8 + 5.6 * qSin(angle));
    teeth.addEllipse(centre, 1.7, 1.7);
  }
  teeth.addEllipse(QPointF(8, 8), 5.4, 5.4);
  QPainterPath hole;
  hole.addEllipse(QPointF(8, 8), 2.2, 2.2);
  p.setPen(QPen(QColor(0x44, 0x4c, 0x56), 0.8));
  p.setBrush(QColor(0x8f, 0x9f, 0xb0));
  // simplified gives a path without crossing edges before the hole is cut; the hole stays
  // transparent.
  p.drawPath(teeth.simplified().subtracted(hole));
}

void Key(QPainter& p) {
  p.setPen(QPen(QColor(0x80, 0x5a, 0x00), 0.8));
  p.setBrush(QColor(0xf2, 0xc0, 0x2e));
  QPainterPath key;
  key.addEllipse(QPointF(5, 8), 3.6, 3.6);
  key.addRect(QRectF(7.5, 7, 7.5, 2));
  key.addRect(QRectF(11.5, 9, 1.4, 2.6));
  key.addRect(QRectF(13.6, 9, 1.4, 2));
  QPainterPath hole;
  hole.addEllipse(QPointF(4.2, 8), 1.2, 1.2);
  p.drawPath(key.simplified().subtracted(hole));
}

void Info(QPainter& p) {
  QRadialGradient fill(QPointF(6, 5), 10);
  fill.setColorAt(0, QColor(0x7a, 0xb8, 0xf5));
  fill.setColorAt(1, QColor(0x1c, 0x5f, 0xb8));
  p.setPen(QPen(QColor(0x10, 0x3f, 0x80), 0.8));
  p.setBrush(fill);
  p.drawEllipse(QPointF(8, 8), 7, 7);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 4.6), 1.2, 1.2);
  p.drawRoundedRect(QRectF(6.9, 6.6, 2.2, 6.2), 0.6, 0.6);
}

void Door(QPainter& p) {
  p.setPen(QPen(QColor(0x5a, 0x36, 0x1a), 0.8));
  p.setBrush(QColor(0xb0, 0x72, 0x3c));
  p.drawRect(QRectF(2, 1.5, 7.5, 13));
  p.setBrush(QColor(0xf2, 0xd2, 0x60));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QPointF(7.7, 8.3), 0.8, 0.8);
  QPainterPath arrow;
  // Begins at x = 9.5, the door's right edge (2 + 7.5), and is symmetric about y = 8.
  arrow.moveTo(9.5, 6.6);
  arrow.lineTo(12, 6.6);
  arrow.lineTo(12, 4.5);
  arrow.lineTo(15.5, 8);
  arrow.lineTo(12, 11.5);
  arrow.lineTo(12, 9.4);
  arrow.lineTo(9.5, 9.4);
  arrow.closeSubpath();
  p.setPen(QPen(QColor(0x8a, 0x10, 0x10), 0.7));
  p.setBrush(QColor(0xe0, 0x32, 0x28));
  p.drawPath(arrow);
}

// An identity card with the first letter of the program's name on it.
void Card(QPainter& p) {
  QLinearGradient fill(0, 2, 16, 14);
  fill.setColorAt(0, QColor(0x3f, 0xa9, 0x9a));
  fill.setColorAt(1, QColor(0x1b, 0x5e, 0x8c));
  p.setPen(QPen(QColor(0x10, 0x3a, 0x55), 0.6));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(0.8, 2.5, 14.4, 11), 1.6, 1.6);
  p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Without this, drawPath would fill the open letter as a triangle with the card's gradient.
  p.setBrush(Qt::NoBrush);
  QPainterPath v;
  v.moveTo(3.4, 5.2);
  v.lineTo(6, 11);
  v.lineTo(8.6, 5.2);
  p.drawPath(v);
  p.setPen(QPen(QColor(255, 255, 255, 190), 1, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(10, 6.5), QPointF(13.4, 6.5));
  p.drawLine(QPointF(10, 8.5), QPointF(13.4, 8.5));
  p.drawLine(QPointF(10, 10.5), QPointF(12.4, 10.5));
}

void Padlock(QPainter& p) {
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(QColor(0x6b, 0x73, 0x7d), 1.6));
  // drawArc takes sixteenths of a degree, anticlockwise from three o'clock, so this is the upper
  // half. It ends at y = 1.6 + 9 / 2 = 6.1, where the straight lines take over.
  p.drawArc(QRectF(4.2, 1.6, 7.6, 9), 0, 180 * 16);
  p.drawLine(QPointF(4.2, 6.1), QPointF(4.2, 7.5));
  p.drawLine(QPointF(11.8, 6.1), QPointF(11.8, 7.5));
  QLinearGradient fill(0, 7, 0, 15);
  fill.setColorAt(0, QColor(0xf7, 0xcf, 0x4a));
  fill.setColorAt(1, QColor(0xc8, 0x8e, 0x12));
  p.setPen(QPen(QColor(0x80, 0x5a, 0x00), 0.7));
  p.setBrush(fill);
  p.drawRoundedRect(QRectF(2.5, 7, 11, 8), 1.2, 1.2);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(0x4a, 0x34, 0x00));
  p.drawEllipse(QPointF(8, 10.2), 1.2, 1.2);
  p.drawRect(QRectF(7.5, 10.5, 1, 2.6));
}

void Check(QPainter& p) {
  p.setPen(QPen(QColor(0x1e, 0x8c, 0x2e), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  QPainterPath mark;
  mark.moveTo(2.5, 8.5);
  mark.lineTo(6.2, 12.2);
  mark.lineTo(13.5, 3.8);
  p.drawPath(mark);
}

void Cross(QPainter& p) {
  p.setPen(QPen(QColor(0xc6, 0x28, 0x28), 2.4, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
}

}  // namespace

QIcon ActionImage(int index) {
  switch (index) {
    case 0:
      return IconOf(Gear);
    case 1:
      return IconOf(Key);
    case 2:
      return IconOf(Info);
    case 3:
      return IconOf(Door);
    default:
      // An index outside 0 to 3 gives a null icon, not an error.
      return {};
  }
}

QIcon ProgramIcon() { return IconOf(Card); }

QPixmap LockPicture(int size) { return Draw(size, size, 16, Padlock); }

QPixmap KeyPicture(int size) { return Draw(size, size, 16, Key); }

QIcon OkGlyph() { return IconOf(Check); }

QIcon CancelGlyph() { return IconOf(Cross); }

QPixmap AboutPicture() {
  const int width = 132;
  const int height = 238;
  // A new pixmap's content is undefined; the gradient fill below covers all of it.
  QPixmap pixmap(width, height);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, height);
  sky.setColorAt(0, QColor(0x1b, 0x5e, 0x8c));
  sky.setColorAt(0.6, QColor(0x3f, 0xa9, 0x9a));
  sky.setColorAt(1, QColor(0xd8, 0xee, 0xe6));
  p.fillRect(pixmap.rect(), sky);
  // Hills of the green mountain the program is named after.
  QPainterPath far;
  // Both hills are a ridge closed along the bottom edge. The far one goes first so that the near
  // one covers it.
  far.moveTo(0, 178);
  far.cubicTo(30, 130, 60, 150, 80, 140);
  far.cubicTo(100, 128, 120, 150, width, 146);
  far.lineTo(width, height);
  far.lineTo(0, height);
  far.closeSubpath();
  p.fillPath(far, QColor(0x2e, 0x7d, 0x5b, 200));
  QPainterPath near;
  near.moveTo(0, 206);
  near.cubicTo(40, 176, 70, 196, width, 180);
  near.lineTo(width, height);
  near.lineTo(0, height);
  near.closeSubpath();
  p.fillPath(near, QColor(0x1d, 0x5a, 0x3e));
  // The card, larger.
  p.save();
  // Moved before scaling, so the offset counts in pixels; after the scale of 5.5, 22 would mean
  // 121. The card's edges, 0.8 and 15.2 units, land at x = 26.4 and 105.6, centred in the width of
  // 132.
  p.translate(22, 34);
  p.scale(88.0 / 16, 88.0 / 16);
  Card(p);
  p.restore();
  return pixmap;
}

}  // namespace vireo
