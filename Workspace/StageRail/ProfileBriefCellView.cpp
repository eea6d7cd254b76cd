#include "Workspace/StageRail/ProfileBriefCellView.hpp"

#include "Platform/SwiftUI/Views/SymbolImage.hpp"
#include "SFSymbols/Views/SymbolViewSupport.hpp"
#include "Workspace/StageRail/WorkspaceStageRailPainting.hpp"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

namespace Workspace {

namespace {

constexpr double briefCellIconSide = 26;
constexpr double briefCellSpacing = 8;
constexpr double briefCellRowSpacing = 4;
constexpr double briefCellNameSize = 13;
constexpr double briefCellCountSize = 10;
constexpr double briefCellShortcutSize = 9;
constexpr double briefCellMarkSide = 15;

} // namespace

ProfileBriefCellView::ProfileBriefCellView(WorkspaceProfile profile, QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    setProfile(std::move(profile));
}

void ProfileBriefCellView::setProfile(WorkspaceProfile profile) {
    profile_ = std::move(profile);
    summary_ = ProfileBriefSummary::of(profile_);
    updateGeometry();
    update();
}

void ProfileBriefCellView::setColorScheme(SwiftUI::ColorScheme scheme) {
    if (scheme != colorScheme_) {
        colorScheme_ = scheme;
        update();
    }
}

QSize ProfileBriefCellView::sizeHint() const {
    const QFontMetricsF name(StageRailPainting::systemFont(briefCellNameSize, QFont::DemiBold));
    const double width = briefCellIconSide + briefCellSpacing + name.horizontalAdvance(QString::fromStdString(profile_.name)) +
                         5 + briefCellMarkSide;
    return {qCeil(width), qCeil(briefCellIconSide + 6)};
}

QSize ProfileBriefCellView::minimumSizeHint() const {
    return {qCeil(briefCellIconSide + briefCellSpacing + 40), qCeil(briefCellIconSide + 6)};
}

void ProfileBriefCellView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const double top = (height() - briefCellIconSide) / 2;
    QPainterPath square;
    square.addRoundedRect(QRectF(0, top, briefCellIconSide, briefCellIconSide), 6, 6);
    painter.fillPath(square, SFSymbols::symbolQColor(summary_.tintColor, colorScheme_));
    const auto symbol = SwiftUI::symbolImage(SwiftUI::Image::systemName(summary_.symbolName)
                                                 .resizable()
                                                 .foregroundStyle({SwiftUI::Color::white()}),
                                             colorScheme_, briefCellIconSide - 10, devicePixelRatioF() * 2);
    if (!symbol.isNull()) {
        QSizeF drawn = symbol.deviceIndependentSize();
        drawn.scale(briefCellIconSide - 10, briefCellIconSide - 10, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(5 + (briefCellIconSide - 10 - drawn.width()) / 2,
                                 top + 5 + (briefCellIconSide - 10 - drawn.height()) / 2, drawn.width(), drawn.height()),
                          symbol);
    }

    const double textLeft = briefCellIconSide + briefCellSpacing;
    const double textWidth = std::max(0.0, width() - textLeft);
    const QFont nameFont = StageRailPainting::systemFont(briefCellNameSize, QFont::DemiBold);
    const QFont countFont = StageRailPainting::systemFont(briefCellCountSize, QFont::Normal);
    const QFont shortcutFont = StageRailPainting::systemFont(briefCellShortcutSize, QFont::Medium);
    const QFontMetricsF nameMetrics(nameFont);
    const QFontMetricsF countMetrics(countFont);
    const QFontMetricsF shortcutMetrics(shortcutFont);
    const double blockHeight = nameMetrics.height() + briefCellRowSpacing + countMetrics.height();
    const double nameTop = (height() - blockHeight) / 2;
    const double countTop = nameTop + nameMetrics.height() + briefCellRowSpacing;

    // The mark and the shortcut keep their room; the name and the count give way.
    double nameRoom = textWidth;
    if (summary_.showsFullModeMark) {
        nameRoom = std::max(0.0, textWidth - briefCellMarkSide - 5);
        const auto mark = SwiftUI::symbolImage(SwiftUI::Image::systemName("square.stack.3d.down.right.fill")
                                                   .resizable()
                                                   .fontWeight(SwiftUI::FontWeight::medium)
                                                   .foregroundStyle({SwiftUI::Color::primary()}),
                                               colorScheme_, briefCellMarkSide, devicePixelRatioF() * 2);
        if (!mark.isNull()) {
            painter.drawImage(QRectF(width() - briefCellMarkSide, nameTop + (nameMetrics.height() - briefCellMarkSide) / 2,
                                     briefCellMarkSide, briefCellMarkSide),
                              mark);
        }
    }
    painter.setFont(nameFont);
    painter.setPen(StageRailPainting::primaryColor(colorScheme_, 1));
    painter.drawText(QRectF(textLeft, nameTop, nameRoom, nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     nameMetrics.elidedText(QString::fromStdString(profile_.name), Qt::ElideRight, nameRoom));

    double countRoom = textWidth;
    if (!summary_.shortcutText.empty()) {
        const QString shortcut = QString::fromStdString(summary_.shortcutText);
        const double shortcutWidth = shortcutMetrics.horizontalAdvance(shortcut);
        countRoom = std::max(0.0, textWidth - shortcutWidth - 5);
        painter.setFont(shortcutFont);
        painter.setPen(StageRailPainting::primaryColor(colorScheme_, 1));
        painter.drawText(QRectF(width() - shortcutWidth, countTop, shortcutWidth, countMetrics.height()),
                         Qt::AlignRight | Qt::AlignVCenter, shortcut);
    }
    painter.setFont(countFont);
    painter.setPen(StageRailPainting::secondaryColor(colorScheme_));
    painter.drawText(QRectF(textLeft, countTop, countRoom, countMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                     countMetrics.elidedText(QString::fromStdString(summary_.windowCountText), Qt::ElideRight, countRoom));
}

} // namespace Workspace
