#pragma once

#include <QProgressBar>

// ProgressBar1: a bar from 0 to 100 that shows a caption of its own inside the bar instead of a percentage.
class CaptionProgressBar : public QProgressBar
{
    Q_OBJECT

public:
    explicit CaptionProgressBar(QWidget* parent = nullptr);

    QString caption() const { return m_caption; }
    void setCaption(const QString& caption);

    // Shown inside the bar; taken as it is (no "%p" substitution, so any file name shows unchanged).
    QString text() const override;

private:
    QString m_caption;
};
