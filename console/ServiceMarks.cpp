/*
 * MarkOf picks at most one mark for a service at a given time, together with its tooltip text. A
 * maintenance window covering the service or its host wins over an acknowledgement. An
 * acknowledgement applies only when ackBy is not empty, and otherwise the mark stays as
 * constructed. The pictures functions draw 16×16 icons, each as a rounded colored badge with a
 * symbol painted over it.
 */
#include "ServiceMarks.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace velmora {

ServiceMark MarkOf(const std::vector<MaintenanceWindow>& windows, long long serviceId,
                   const std::string& host, const std::string& ackBy,
                   const std::string& ackComment, const LocalTime& now) {
    ServiceMark mark;
    std::string until;
    // CoveringWindow fills `until`, and only its first 16 characters go into the tooltip.
    if (const MaintenanceWindow* w = CoveringWindow(windows, serviceId, host, now, &until)) {
        mark.kind = ServiceMark::Kind::Maintenance;
        mark.toolTip = QStringLiteral("In maintenance until %1").arg(QString::fromStdString(until.substr(0, 16)));
        if (!w->reason.empty()) {
            mark.toolTip += QStringLiteral(": ") + QString::fromStdString(w->reason);
        }
    } else if (!ackBy.empty()) {
        mark.kind = ServiceMark::Kind::Acknowledged;
        mark.toolTip = QStringLiteral("Acknowledged by %1: %2")
                           .arg(QString::fromStdString(ackBy), QString::fromStdString(ackComment));
    }
    // With neither a covering window nor an acknowledgement, the mark keeps its default kind and
    // tooltip.
    return mark;
}

namespace pictures {

namespace {
QPixmap Badge(const QColor& fill) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(fill.darker(140), 1));
    p.setBrush(fill);
    // The half-pixel offset centers the one-pixel outline on whole pixels; the outline is the fill
    // drawn 40% darker.
    p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 3, 3);
    return pm;
}
} // namespace

QIcon InMaintenance() {
    QPixmap pm = Badge(QColor(240, 170, 30));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(60, 40, 10), 2.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(5, 11), QPointF(10, 6)); // the wrench's handle
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(60, 40, 10), 1.6));
    // Qt measures arc angles in sixteenths of a degree: this arc starts at 200° and spans 270°.
    p.drawArc(QRectF(8.5, 3, 5, 5), 200 * 16, 270 * 16); // its open jaw
    return QIcon(pm);
}

QIcon Acknowledged() {
    QPixmap pm = Badge(QColor(50, 110, 200));
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath tick;
    // The tick is two strokes, one down to (7, 11) and one up to (11.5, 5), joined round.
    tick.moveTo(4.5, 8.5);
    tick.lineTo(7, 11);
    tick.lineTo(11.5, 5);
    p.drawPath(tick);
    return QIcon(pm);
}

} // namespace pictures

} // namespace velmora
