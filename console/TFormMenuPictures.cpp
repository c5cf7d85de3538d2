/*
 * Draws the console's pictures with QPainter at run time: the product mark, a banner with the mark
 * and the product name, a multi-size application icon, round status dots and the frames of a busy
 * spinner. DrawMark and Dot are the shared building blocks, and the exported functions only size
 * and place them.
 */
#include "TFormMenuPictures.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace velmora::pictures {

namespace {

// A pulse line in a rounded square: the product's mark.
void DrawMark(QPainter& p, const QRectF& r) {
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, QColor(30, 90, 160));
    g.setColorAt(1, QColor(20, 50, 100));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    // The corner radius is 18% of each side, so the mark keeps its shape at every size.
    p.drawRoundedRect(r, r.width() * 0.18, r.height() * 0.18);
    QPainterPath path;
    const double w = r.width();
    const double h = r.height();
    // All points are fractions of the rect: the pulse runs at 55% of the height, rises to 25%,
    // dips to 80% and comes back to 55%.
    path.moveTo(r.left() + w * 0.10, r.top() + h * 0.55);
    path.lineTo(r.left() + w * 0.35, r.top() + h * 0.55);
    path.lineTo(r.left() + w * 0.45, r.top() + h * 0.25);
    path.lineTo(r.left() + w * 0.58, r.top() + h * 0.80);
    path.lineTo(r.left() + w * 0.66, r.top() + h * 0.55);
    path.lineTo(r.left() + w * 0.90, r.top() + h * 0.55);
    // The line is 7% of the width but never thinner than 1.5 px, so it still shows on the 16 px
    // icon.
    p.setPen(QPen(QColor(120, 230, 120), std::max(1.5, w * 0.07), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
}

QPixmap Dot(const QColor& c) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(c.darker(150), 1));
    p.setBrush(c);
    // An 11 px circle starting at 2.5 is centred in the 16 px pixmap (2.5 + 5.5 = 8), which leaves
    // room for the 1 px outline.
    p.drawEllipse(QRectF(2.5, 2.5, 11, 11));
    return pm;
}

} // namespace

QPixmap Product(int width, int height) {
    QPixmap pm(width, height);
    pm.fill(QColor(245, 247, 250));
    QPainter p(&pm);
    // The mark is as tall as the picture less 16 px of margin, capped at a third of the width. For
    // example, 300 × 100 gives min(84, 100) = 84, drawn at x = 8 and centred vertically, with the
    // text starting at x = 104.
    const int side = std::min(height - 16, width / 3);
    DrawMark(p, QRectF(8, (height - side) / 2.0, side, side));
    QFont f = p.font();
    // The font grows with the height but is never below 10 pt; a height of 100 gives 20 pt.
    f.setPointSizeF(std::max(10.0, height / 5.0));
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(20, 50, 100));
    p.drawText(QRectF(side + 20, 0, width - side - 24, height), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("Velmora Pro"));
    return pm;
}

QIcon Application() {
    QIcon icon;
    for (int s : {16, 32, 64}) {
        QPixmap pm(s, s);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        DrawMark(p, QRectF(0, 0, s, s));
        // Painting is ended before the pixmap is added, so the icon gets the finished drawing.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

QIcon Started() { return QIcon(Dot(QColor(40, 170, 60))); }
QIcon Stopped() { return QIcon(Dot(QColor(200, 40, 40))); }

QIcon Failed() {
    // The stopped dot's red with a white cross: a failed service reads apart from a stopped one.
    QPixmap pm = Dot(QColor(170, 0, 0));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, std::max(1.5, pm.width() / 8.0)));
    // The cross spans 32%..68% of the side, about 5.1..10.9 on 16 px, drawn with a 2 px pen (16 /
    // 8).
    const double a = pm.width() * 0.32, b = pm.width() * 0.68;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return QIcon(pm);
}

QPixmap BusyFrame(int index, int count, int size) {
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const double c = size / 2.0;
    const double radius = size * 0.36;
    const double dot = size * 0.09;
    for (int i = 0; i < count; ++i) {
        // Dot 0 sits at the top, and the index grows clockwise because the y axis points down.
        const double a = 2 * M_PI * i / count - M_PI / 2;
        // age is how many steps dot i trails the current frame. For example, with count 8 and
        // index 2, dot 1 has age 1 and alpha 0.8, while dot 3 has age 7 and its alpha clamps to
        // 0.15.
        const int age = (index - i + count) % count;
        QColor col(30, 90, 160);
        col.setAlphaF(age == 0 ? 1.0 : std::max(0.15, 1.0 - age * 0.2));
        p.setPen(Qt::NoPen);
        p.setBrush(col);
        p.drawEllipse(QPointF(c + radius * std::cos(a), c + radius * std::sin(a)), dot, dot);
    }
    return pm;
}

} // namespace velmora::pictures
