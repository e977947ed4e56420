#pragma once

#include <QString>

// The job list as the run and the adding operations see it: one path per row, rows numbered from 1 in
// display order.
class JobList
{
public:
    virtual ~JobList() = default;

    virtual void append(const QString& path) = 0;
    virtual int count() const = 0;
    virtual QString text(int row) const = 0;
    virtual void remove(int row) = 0;
    virtual void clear() = 0;
};
