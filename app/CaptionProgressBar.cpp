/*
 * Shows a caption inside the bar instead of a percentage. The scoped helper puts a folder's
 * caption on the bar and, when destroyed, restores the earlier caption only if the bar still shows
 * the helper's own.
 */
#include "CaptionProgressBar.h"

#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionProgressBar>

CaptionProgressBar::CaptionProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, 100);
    setValue(0);
    setTextVisible(true);
    setAlignment(Qt::AlignCenter);
}

void CaptionProgressBar::setCaption(const QString& caption)
{
    if (caption == m_caption)
        return;
    m_caption = caption;
    setAccessibleName(caption);
    update();
    Q_EMIT captionChanged(caption);
}

QString CaptionProgressBar::text() const
{
    QStyleOptionProgressBar option;
    option.initFrom(this);
    const QRect label = style()->subElementRect(QStyle::SE_ProgressBarLabel, &option, this);
    // Two average character widths are kept free as margin. A label 200 px wide with 7 px
    // characters leaves 186 px, and a negative room is clamped to zero.
    const int room = (label.isValid() ? label.width() : width()) - 2 * fontMetrics().averageCharWidth();
    return fontMetrics().elidedText(m_caption, Qt::ElideMiddle, qMax(room, 0));
}

ReadingCaption::ReadingCaption(CaptionProgressBar& bar) : m_bar(bar), m_before(bar.caption()) {}

ReadingCaption::~ReadingCaption()
{
    if (!m_shown.isEmpty() && m_bar.caption() == m_shown)
        m_bar.setCaption(m_before);
}

void ReadingCaption::show(const QString& folder)
{
    m_shown = captionFor(folder);
    m_bar.setCaption(m_shown);
}

QString ReadingCaption::captionFor(const QString& folder)
{
    return QStringLiteral("Reading: ") + folder;
}
