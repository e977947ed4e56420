/*
 * Tests Passwords, which keeps known passwords, tries them in turn through a trial function the
 * caller passes to find(), and asks through a Prompts object only when asking is allowed and
 * nothing known opens the archive. The data-driven case scripts known passwords, answers, whether
 * asking is allowed and the expected verdict; it then compares the password found, the wrong flag
 * of each prompt shown and every password tried. The other cases check that one answer serves
 * later archives, that a failure other than a wrong password ends the search, and, through
 * ConcurrentPrompts, that two threads share one question.
 */
#include "Passwords.h"
#include "ScriptedPrompts.h"

#include <QMutex>
#include <QSemaphore>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <memory>

namespace {

// Answers "secret" on whichever thread asks, and counts the questions open at once. The question for
// "first.rar" gives any other question two seconds to come in while it is open.
class ConcurrentPrompts : public Prompts
{
public:
    // Every prompt but password() declines or returns empty; the thread test checks only password
    // questions.
    void message(const QString&) override {}
    bool question(const QString&) override { return false; }
    void errorReport(const QString&) override {}
    QString inputBox(const QString&, const QString&, const QString&) override { return {}; }
    QStringList openFiles(const QString&, const QString&, const QStringList&) override { return {}; }
    QString pickFolder(const QString&, const QString&) override { return {}; }
    // The open count rises under the mutex, so mostOpen is the highest number of password() calls
    // in progress at once; the test expects 1, which holds only while Passwords keeps a second job
    // from asking during the first question.
    PasswordAnswer password(const QString& archiveName, bool) override
    {
        {
            const QMutexLocker lock(&m_mutex);
            asked.append(archiveName);
            mostOpen = std::max(mostOpen, ++m_open);
        }
        // Releasing firstAsking lets the test start the second job; the wait of up to two seconds
        // on otherAsked then leaves room for an overlapping question. If the second job asked now,
        // it would release otherAsked and m_open would reach 2; when questions are kept apart, the
        // wait simply times out.
        if (archiveName == QLatin1String("first.rar")) {
            firstAsking.release();
            otherAsked.tryAcquire(1, 2000);
        } else {
            otherAsked.release();
        }
        // The count drops only after the wait, so any overlap during it shows in mostOpen. Every
        // question is answered with "secret".
        const QMutexLocker lock(&m_mutex);
        --m_open;
        return {false, QStringLiteral("secret"), false};
    }

    // Written on both job threads under m_mutex and read by the test only after both threads have
    // ended.
    QStringList asked;
    int mostOpen = 0;
    QSemaphore firstAsking;
    QSemaphore otherAsked;

private:
    // Guards asked, mostOpen and m_open, since password() may run on two threads at once.
    QMutex m_mutex;
    int m_open = 0;
};

} // namespace

// Scripted answers as ScriptedPrompts::answerPasswords reads them.
class TestPasswords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asking_data();
    void asking();
    void givenPasswordsAreTriedFirstWithoutAsking();
    void forRemainingAsksWhenItFails();
    void otherFailureEndsTheSearch();
    void jobsOnThreadsAskOneAtATimeAndShareAnswers();
};

// In the scripted answers, "-" stands for a skip. Each wrong flag is the prompt's extra text:
// empty for the first question about an archive, "wrong" after a failed try.
void TestPasswords::asking_data()
{
    QTest::addColumn<QStringList>("known");
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<QStringList>("answers");
    QTest::addColumn<int>("verdict");
    QTest::addColumn<QString>("found");
    QTest::addColumn<QStringList>("wrongFlags"); // per prompt shown
    QTest::addColumn<QStringList>("tried");

    using V = Passwords::Verdict;
    // Trace of "wrong then right": the first prompt has no flag and "nope" fails, so the second
    // prompt carries "wrong" and "secret" opens; tried is {nope, secret}.
    QTest::newRow("right at once") << QStringList{} << true << QStringList{"secret"} << int(V::Found) << "secret"
                                   << QStringList{""}
        << QStringList{"secret"};
    QTest::newRow("wrong then right") << QStringList{} << true << QStringList{"nope", "secret"} << int(V::Found)
                                      << "secret" << QStringList{"", "wrong"}
        << QStringList{"nope", "secret"};
    QTest::newRow("three wrong") << QStringList{} << true << QStringList{"a", "b", "c"} << int(V::WrongPassword) << ""
                                 << QStringList{"", "wrong", "wrong"}
        << QStringList{"a", "b", "c"};
    // A skip tries nothing and gives Skipped, not WrongPassword, even after an earlier wrong try
    // (next row).
    QTest::newRow("skip") << QStringList{} << true << QStringList{"-"} << int(V::Skipped) << "" << QStringList{""}
        << QStringList{};
    QTest::newRow("wrong then skip") << QStringList{} << true << QStringList{"a", "-"} << int(V::Skipped) << ""
                                     << QStringList{"", "wrong"}
        << QStringList{"a"};
    // Known passwords are tried in the order they were added; the second one opens, so no prompt
    // is shown at all.
    QTest::newRow("known fits, nothing asked")
        << QStringList{"x", "secret"} << true << QStringList{} << int(V::Found) << "secret" << QStringList{}
        << QStringList{"x", "secret"};
    // The prompt that follows a failed known password still has no wrong flag: the flag counts
    // only answers the user gave.
    QTest::newRow("known wrong, then asked") << QStringList{"x"} << true << QStringList{"secret"} << int(V::Found)
                                             << "secret" << QStringList{""}
        << QStringList{"x", "secret"};
    // With asking not allowed, the verdict depends on what was tried: nothing known gives Skipped,
    // while known passwords that all fail give WrongPassword.
    QTest::newRow("nobody to ask, nothing known")
        << QStringList{} << false << QStringList{} << int(V::Skipped) << "" << QStringList{}
        << QStringList{};
    QTest::newRow("nobody to ask, known wrong")
        << QStringList{"x", "y"} << false << QStringList{} << int(V::WrongPassword) << "" << QStringList{}
        << QStringList{"x", "y"};
}

// Runs one find on "a.rar" whose trial opens only with "secret" and logs every attempt. Each
// prompt shown must be a password prompt naming that archive.
void TestPasswords::asking()
{
    QFETCH(QStringList, known);
    QFETCH(bool, mayAsk);
    QFETCH(QStringList, answers);
    QFETCH(int, verdict);
    QFETCH(QString, found);
    QFETCH(QStringList, wrongFlags);
    QFETCH(QStringList, tried);

    ScriptedPrompts prompts;
    prompts.answerPasswords(answers);
    Passwords passwords(prompts, mayAsk);
    for (const QString& k : known)
        passwords.addKnown(k);
    QStringList attempts;
    const auto outcome = passwords.find(QStringLiteral("a.rar"), [&](const QString& pw) {
        attempts.append(pw);
        return pw == QLatin1String("secret") ? Passwords::Try::Opens : Passwords::Try::Wrong;
    });
    QCOMPARE(int(outcome.verdict), verdict);
    QCOMPARE(outcome.password, found);
    QStringList shownFlags;
    for (const auto& s : prompts.shown()) {
        QCOMPARE(s.kind, ScriptedPrompts::Kind::Password);
        QCOMPARE(s.text, QStringLiteral("a.rar"));
        shownFlags.append(s.extra);
    }
    QCOMPARE(shownFlags, wrongFlags);
    // Every scripted answer must have been used, so a row cannot pass by asking fewer times than
    // it scripts.
    QVERIFY(prompts.allAnswersUsed());
    QCOMPARE(attempts, tried);
}

// Only one answer is scripted. After "secret" opens one.rar, later finds try it first and open
// unasked, so shown() holds one prompt.
void TestPasswords::givenPasswordsAreTriedFirstWithoutAsking()
{
    ScriptedPrompts prompts;
    prompts.answerPassword(QStringLiteral("secret"));
    Passwords passwords(prompts);
    const auto opensWithSecret = [](const QString& pw) {
        return pw == QLatin1String("secret") ? Passwords::Try::Opens : Passwords::Try::Wrong;
    };
    QCOMPARE(passwords.find(QStringLiteral("one.rar"), opensWithSecret).verdict, Passwords::Verdict::Found);
    // A batch of one publisher's archives asks once.
    QCOMPARE(passwords.find(QStringLiteral("two.rar"), opensWithSecret).password, QStringLiteral("secret"));
    QCOMPARE(passwords.find(QStringLiteral("three.rar"), opensWithSecret).password, QStringLiteral("secret"));
    QCOMPARE(prompts.shown().size(), 1);
}

void TestPasswords::forRemainingAsksWhenItFails()
{
    ScriptedPrompts prompts;
    prompts.answerPassword(QStringLiteral("secret"), true);
    prompts.answerPassword(QStringLiteral("other"));
    Passwords passwords(prompts);
    QStringList attempts;
    // The trial logs into attempts and opens only with right. right points at a string literal, so
    // capturing the pointer by value stays valid after opensWith returns.
    const auto opensWith = [&](const char* right) {
        return [&attempts, right](const QString& pw) {
            attempts.append(pw);
            return pw == QLatin1String(right) ? Passwords::Try::Opens : Passwords::Try::Wrong;
        };
    };
    QCOMPARE(passwords.find(QStringLiteral("one.rar"), opensWith("secret")).verdict, Passwords::Verdict::Found);
    QCOMPARE(passwords.find(QStringLiteral("two.rar"), opensWith("secret")).verdict, Passwords::Verdict::Found);
    // Another password is needed: the remembered one is tried first, then the user is asked, never skipped
    // silently as a wrong password.
    QCOMPARE(passwords.find(QStringLiteral("three.rar"), opensWith("other")).password, QStringLiteral("other"));
    // Trace: one.rar asks and opens with "secret"; two.rar opens with the remembered "secret"
    // unasked; three.rar tries "secret", fails, asks, and opens with "other".
    QCOMPARE(attempts, (QStringList{"secret", "secret", "secret", "other"}));
    QCOMPARE(prompts.texts(ScriptedPrompts::Kind::Password), (QStringList{"one.rar", "three.rar"}));
    QCOMPARE(prompts.shown().last().extra, QString()); // the question is the first for that archive
}

// OtherFailure from the trial stops at the first known password: "b" is never tried, no prompt
// appears, and the verdict passes OtherFailure through.
void TestPasswords::otherFailureEndsTheSearch()
{
    ScriptedPrompts prompts;
    Passwords passwords(prompts);
    passwords.addKnown(QStringLiteral("a"));
    passwords.addKnown(QStringLiteral("b"));
    int attempts = 0;
    const auto outcome = passwords.find(QStringLiteral("a.rar"), [&](const QString&) {
        ++attempts;
        return Passwords::Try::OtherFailure;
    });
    QCOMPARE(outcome.verdict, Passwords::Verdict::OtherFailure);
    QCOMPARE(attempts, 1);
    QVERIFY(prompts.shown().isEmpty());
}

// Two threads call find on one Passwords. The first blocks inside its question; the test expects
// the second to wait for that question instead of asking its own, and then to try the shared
// answer.
void TestPasswords::jobsOnThreadsAskOneAtATimeAndShareAnswers()
{
    ConcurrentPrompts prompts;
    Passwords passwords(prompts);
    QMutex attemptsMutex;
    QStringList attempts;
    const auto opensWithSecret = [&](const QString& archive) {
        return [&, archive](const QString& pw) {
            const QMutexLocker lock(&attemptsMutex);
            attempts.append(archive + QLatin1Char('|') + pw);
            return pw == QLatin1String("secret") ? Passwords::Try::Opens : Passwords::Try::Wrong;
        };
    };
    Passwords::Outcome first;
    Passwords::Outcome second;
    std::unique_ptr<QThread> firstJob(QThread::create(
        [&] { first = passwords.find(QStringLiteral("first.rar"), opensWithSecret(QStringLiteral("first"))); }));
    std::unique_ptr<QThread> secondJob(QThread::create(
        [&] { second = passwords.find(QStringLiteral("second.rar"), opensWithSecret(QStringLiteral("second"))); }));
    firstJob->start();
    // The second job comes to ask while the first one's question is open: it waits, then tries the answer.
    prompts.firstAsking.acquire();
    // Starting the second job only after firstAsking is released makes sure the first question is
    // open when the second job reaches Passwords.
    secondJob->start();
    // The 30-second waits leave room for the two-second timeout inside password().
    QVERIFY(firstJob->wait(30000));
    QVERIFY(secondJob->wait(30000));

    QCOMPARE(first.verdict, Passwords::Verdict::Found);
    QCOMPARE(second.verdict, Passwords::Verdict::Found);
    QCOMPARE(second.password, QStringLiteral("secret"));
    QCOMPARE(prompts.asked, QStringList{QStringLiteral("first.rar")});
    QCOMPARE(prompts.mostOpen, 1);
    // Each job tries "secret" exactly once: the first after its own answer, the second with the
    // shared answer.
    QCOMPARE(attempts, (QStringList{"first|secret", "second|secret"}));
    // The answer is remembered once, not once for each job.
    QCOMPARE(passwords.known(), QStringList{QStringLiteral("secret")});
}

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
