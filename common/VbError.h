#pragma once

#include <QString>

#include <exception>

// An error with the number and description users of the original platform know, raised by helpers and
// reported by the procedure that traps it.
class VbError : public std::exception
{
public:
    enum Number {
        InvalidProcedureCall = 5,
        TypeMismatch = 13,
        UserInterrupt = 18,
        BadFileNameOrNumber = 52,
        FileNotFound = 53,
        FileAlreadyExists = 58,
        PermissionDenied = 70,
        PathFileAccessError = 75,
        PathNotFound = 76,
        DiskFull = 61,
    };

    explicit VbError(int number, QString description = {});
    // A failed system call: the number users of the original platform know for errno, with the system's own
    // words as the description ("No space left on device").
    static VbError fromSystem(int error);

    int number() const { return m_number; }
    // errno of the failed call; 0 when the error did not come from one.
    int systemError() const { return m_systemError; }
    const QString& description() const { return m_description; }
    const char* what() const noexcept override { return m_what.constData(); }

    static QString standardDescription(int number);

private:
    int m_number;
    QString m_description;
    int m_systemError = 0;
    QByteArray m_what;
};
