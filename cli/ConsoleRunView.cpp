#include "ConsoleRunView.h"

ConsoleRunView::ConsoleRunView(RunChoices choices, FILE* out, FILE* err, bool showBar)
    : m_choices(std::move(choices))
    , m_out(out)
    , m_err(err)
    , m_showBar(showBar)
{
}

void ConsoleRunView::clearBar()
{
    if (m_barShown) {
        std::fputs("\r\033[K", m_err);
        std::fflush(m_err);
        m_barShown = false;
    }
}

void ConsoleRunView::setProgress(int percent, const QString& caption)
{
    clearBar();
    if (percent == 0)
        return; // the run is over; the bar goes away
    std::fputs(caption.toLocal8Bit().constData(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
    if (m_showBar) {
        constexpr int width = 30;
        const int filled = percent * width / 100;
        std::fprintf(m_err, "[%s%s] %3d%%", QByteArray(filled, '#').constData(), QByteArray(width - filled, '-').constData(),
                     percent);
        std::fflush(m_err);
        m_barShown = true;
    }
}
