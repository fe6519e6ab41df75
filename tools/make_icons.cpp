// Draws the window's seventeen icon glyphs as PNGs. Only the alpha channel
// matters (the window tints every opaque pixel), so each glyph is painted in
// white on a transparent square.
//
//   make_icons <output folder>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QtMath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>

namespace {

constexpr int SIZE = 64;
constexpr qreal STROKE = 6.0;

QPen pen(qreal width = STROKE) {
    QPen p(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    return p;
}

// A filled triangular arrow head with its tip at `tip`, pointing along `angle_deg`
// (0 = right, 90 = down in screen coordinates).
void head(QPainter& p, QPointF tip, qreal angle_deg, qreal len = 16, qreal half = 11) {
    const qreal a = qDegreesToRadians(angle_deg);
    const QPointF dir(std::cos(a), std::sin(a));
    const QPointF normal(-dir.y(), dir.x());
    const QPointF base = tip - dir * len;
    QPainterPath path;
    path.moveTo(tip);
    path.lineTo(base + normal * half);
    path.lineTo(base - normal * half);
    path.closeSubpath();
    p.save();
    p.setPen(pen(2));
    p.setBrush(Qt::white);
    p.drawPath(path);
    p.restore();
}

void arrow(QPainter& p, QPointF from, QPointF to) {
    const QLineF line(from, to);
    const qreal angle = -line.angle();  // QLineF angles run counter-clockwise
    QLineF shaft(from, to);
    shaft.setLength(line.length() - 10);
    p.drawLine(shaft);
    head(p, to, angle);
}

// Point on a circle; degrees clockwise from the positive x axis (screen).
QPointF on_circle(QPointF c, qreal r, qreal deg) {
    const qreal a = qDegreesToRadians(deg);
    return {c.x() + r * std::cos(a), c.y() + r * std::sin(a)};
}

// Arc from `start` sweeping `span` degrees clockwise (screen), with a head at its end.
void arc_arrow(QPainter& p, QPointF c, qreal r, qreal start, qreal span) {
    QRectF box(c.x() - r, c.y() - r, 2 * r, 2 * r);
    // drawArc angles are counter-clockwise in 1/16 degrees.
    const qreal end_trim = span > 0 ? 14 : -14;
    p.drawArc(box, qRound(-start * 16), qRound(-(span - end_trim) * 16));
    const qreal end = start + span;
    const QPointF tip = on_circle(c, r, end);
    const qreal tangent = end + (span > 0 ? 90 : -90);
    head(p, tip, tangent, 15, 10);
}

void tray(QPainter& p) {
    QPainterPath path;
    path.moveTo(10, 40);
    path.lineTo(10, 54);
    path.lineTo(54, 54);
    path.lineTo(54, 40);
    p.drawPath(path);
}

using Draw = std::function<void(QPainter&)>;

std::map<std::string, Draw> glyphs() {
    std::map<std::string, Draw> g;
    g["sync"] = [](QPainter& p) {
        const QPointF c(32, 32);
        arc_arrow(p, c, 21, 200, 140);
        arc_arrow(p, c, 21, 20, 140);
    };
    g["pull"] = [](QPainter& p) {
        arrow(p, {32, 8}, {32, 44});
        tray(p);
    };
    g["push"] = [](QPainter& p) {
        arrow(p, {32, 46}, {32, 8});
        tray(p);
    };
    g["force"] = [](QPainter& p) {
        QPainterPath bolt;
        bolt.moveTo(37, 5);
        bolt.lineTo(14, 36);
        bolt.lineTo(30, 36);
        bolt.lineTo(25, 59);
        bolt.lineTo(50, 26);
        bolt.lineTo(34, 26);
        bolt.closeSubpath();
        p.setPen(pen(3));
        p.setBrush(Qt::white);
        p.drawPath(bolt);
    };
    g["play"] = [](QPainter& p) {
        QPainterPath tri;
        tri.moveTo(20, 12);
        tri.lineTo(52, 32);
        tri.lineTo(20, 52);
        tri.closeSubpath();
        p.setPen(pen(4));
        p.setBrush(Qt::white);
        p.drawPath(tri);
    };
    g["stop"] = [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(15, 15, 34, 34), 5, 5);
    };
    g["login"] = [](QPainter& p) {
        QPainterPath door;
        door.moveTo(36, 9);
        door.lineTo(54, 9);
        door.lineTo(54, 55);
        door.lineTo(36, 55);
        p.drawPath(door);
        arrow(p, {8, 32}, {42, 32});
    };
    g["logout"] = [](QPainter& p) {
        QPainterPath door;
        door.moveTo(28, 9);
        door.lineTo(10, 9);
        door.lineTo(10, 55);
        door.lineTo(28, 55);
        p.drawPath(door);
        arrow(p, {22, 32}, {57, 32});
    };
    g["users"] = [](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        // Back figure, then the front one cut out of it with a gap.
        QPainterPath back;
        back.addEllipse(QPointF(43, 20), 8, 8);
        QPainterPath back_body;
        back_body.moveTo(28, 50);
        back_body.cubicTo(28, 34, 58, 34, 58, 50);
        back_body.closeSubpath();
        back.addPath(back_body);
        QPainterPath front;
        front.addEllipse(QPointF(24, 24), 10, 10);
        QPainterPath front_body;
        front_body.moveTo(4, 57);
        front_body.cubicTo(4, 36, 44, 36, 44, 57);
        front_body.closeSubpath();
        front.addPath(front_body);
        QPainterPathStroker stroker;
        stroker.setWidth(6);
        QPainterPath gap = stroker.createStroke(front).united(front);
        p.drawPath(back.subtracted(gap));
        p.drawPath(front);
    };
    g["folder"] = [](QPainter& p) {
        QPainterPath f;
        f.moveTo(8, 16);
        f.lineTo(26, 16);
        f.lineTo(31, 22);
        f.lineTo(56, 22);
        f.lineTo(56, 52);
        f.lineTo(8, 52);
        f.closeSubpath();
        p.drawPath(f);
        p.drawLine(QPointF(8, 29), QPointF(56, 29));
    };
    g["save"] = [](QPainter& p) {
        QPainterPath disk;
        disk.moveTo(10, 10);
        disk.lineTo(46, 10);
        disk.lineTo(54, 18);
        disk.lineTo(54, 54);
        disk.lineTo(10, 54);
        disk.closeSubpath();
        p.drawPath(disk);
        p.drawRect(QRectF(20, 10, 20, 12));
        p.drawRect(QRectF(19, 35, 26, 19));
    };
    g["reinstall"] = [](QPainter& p) {
        const QPointF c(32, 32);
        arc_arrow(p, c, 22, 120, 300);
        p.setPen(pen(5));
        arrow(p, {32, 20}, {32, 44});
    };
    g["install"] = [](QPainter& p) {
        arrow(p, {32, 6}, {32, 40});
        p.drawLine(QPointF(12, 54), QPointF(52, 54));
    };
    g["update"] = [](QPainter& p) {
        p.drawEllipse(QPointF(32, 32), 24, 24);
        p.setPen(pen(5));
        arrow(p, {32, 46}, {32, 16});
    };
    auto check = [](QPainter& p) {
        p.setPen(pen(8));
        QPainterPath tick;
        tick.moveTo(11, 33);
        tick.lineTo(26, 48);
        tick.lineTo(54, 17);
        p.drawPath(tick);
    };
    g["check"] = check;
    g["ok"] = check;
    g["remove"] = [](QPainter& p) {
        p.drawLine(QPointF(10, 15), QPointF(54, 15));
        QPainterPath lid;
        lid.moveTo(24, 15);
        lid.lineTo(24, 8);
        lid.lineTo(40, 8);
        lid.lineTo(40, 15);
        p.drawPath(lid);
        QPainterPath can;
        can.moveTo(15, 15);
        can.lineTo(18, 56);
        can.lineTo(46, 56);
        can.lineTo(49, 15);
        p.drawPath(can);
        p.setPen(pen(4));
        p.drawLine(QPointF(26, 24), QPointF(26, 47));
        p.drawLine(QPointF(38, 24), QPointF(38, 47));
    };
    return g;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_icons <output folder>\n");
        return 2;
    }
    QGuiApplication app(argc, argv);
    const QString out = QString::fromLocal8Bit(argv[1]);
    int failures = 0;
    for (const auto& [name, draw] : glyphs()) {
        QImage img(SIZE, SIZE, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        {
            QPainter p(&img);
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(pen());
            p.setBrush(Qt::NoBrush);
            draw(p);
        }
        const QString path = out + "/" + QString::fromStdString(name) + ".png";
        if (!img.convertToFormat(QImage::Format_ARGB32).save(path, "PNG")) {
            std::fprintf(stderr, "cannot write %s\n", path.toLocal8Bit().constData());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
