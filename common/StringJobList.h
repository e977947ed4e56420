/*
 * Holds a job list as plain path texts, reached through JobList's methods or read whole through
 * paths().
 */
#pragma once

#include "JobList.h"

#include <QStringList>

// A job list without a window, for the console converter and tests.
class StringJobList : public JobList
{
public:
    StringJobList() = default;
    explicit StringJobList(QStringList paths)
        : m_paths(std::move(paths))
    {
    }

    void append(const QString& path) override { m_paths.append(path); }
    int count() const override { return int(m_paths.size()); }
    // Rows count from 1: row 1 is the first path, and a row outside 1..count gives an empty text.
    QString text(int row) const override { return m_paths.value(row - 1); }
    void remove(int row) override { m_paths.removeAt(row - 1); }
    void clear() override { m_paths.clear(); }
    const QStringList& paths() const { return m_paths; }

private:
    QStringList m_paths;
};
