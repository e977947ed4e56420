#pragma once

#include <QProgressBar>
#include <QString>

// ProgressBar1: a bar from 0 to 100 that shows a caption of its own inside the bar instead of a percentage.
// The caption is also the bar's accessible name, so that a screen reader says what the window is doing.
class CaptionProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit CaptionProgressBar(QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // Shown inside the bar; taken as it is (no "%p" substitution, so any file name shows unchanged), with
    // its middle left out when it is wider than the bar, so that both ends stay readable.
    QString text() const override;

Q_SIGNALS:
    void captionChanged(const QString& caption);

private:
    QString m_caption;
};

// Names the folder a walk is reading on the bar for as long as it lives, then gives the bar back the
// caption it had, unless something else (a conversion run) has written to it meanwhile.
class ReadingCaption
{
public:
    explicit ReadingCaption(CaptionProgressBar& bar);
    ~ReadingCaption();
    ReadingCaption(const ReadingCaption&) = delete;
    ReadingCaption& operator=(const ReadingCaption&) = delete;

    void show(const QString& folder);

    static QString captionFor(const QString& folder);

private:
    CaptionProgressBar& m_bar;
    QString m_before;
    QString m_shown;
};
