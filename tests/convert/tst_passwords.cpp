#include "Passwords.h"
#include "ScriptedPrompts.h"

#include <QTest>

// Scripted answers as ScriptedPrompts::answerPasswords reads them.
class TestPasswords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void asking_data();
    void asking();
    void givenPasswordsAreTriedFirstWithoutAsking();
    void forRemainingStopsAsking();
    void otherFailureEndsTheSearch();
};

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
    QTest::newRow("right at once") << QStringList{} << true << QStringList{"secret"} << int(V::Found) << "secret"
                                   << QStringList{""}
        << QStringList{"secret"};
    QTest::newRow("wrong then right") << QStringList{} << true << QStringList{"nope", "secret"} << int(V::Found)
                                      << "secret" << QStringList{"", "wrong"}
        << QStringList{"nope", "secret"};
    QTest::newRow("three wrong") << QStringList{} << true << QStringList{"a", "b", "c"} << int(V::WrongPassword) << ""
                                 << QStringList{"", "wrong", "wrong"}
        << QStringList{"a", "b", "c"};
    QTest::newRow("skip") << QStringList{} << true << QStringList{"-"} << int(V::Skipped) << "" << QStringList{""}
        << QStringList{};
    QTest::newRow("wrong then skip") << QStringList{} << true << QStringList{"a", "-"} << int(V::Skipped) << ""
                                     << QStringList{"", "wrong"}
        << QStringList{"a"};
    QTest::newRow("known fits, nothing asked")
        << QStringList{"x", "secret"} << true << QStringList{} << int(V::Found) << "secret" << QStringList{}
        << QStringList{"x", "secret"};
    QTest::newRow("known wrong, then asked") << QStringList{"x"} << true << QStringList{"secret"} << int(V::Found)
                                             << "secret" << QStringList{""}
        << QStringList{"x", "secret"};
    QTest::newRow("nobody to ask, nothing known")
        << QStringList{} << false << QStringList{} << int(V::Skipped) << "" << QStringList{}
        << QStringList{};
    QTest::newRow("nobody to ask, known wrong")
        << QStringList{"x", "y"} << false << QStringList{} << int(V::WrongPassword) << "" << QStringList{}
        << QStringList{"x", "y"};
}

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
    QVERIFY(prompts.allAnswersUsed());
    QCOMPARE(attempts, tried);
}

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

void TestPasswords::forRemainingStopsAsking()
{
    ScriptedPrompts prompts;
    prompts.answerPassword(QStringLiteral("secret"), true);
    Passwords passwords(prompts);
    const auto opensWith = [](const char* right) {
        return [right](const QString& pw) {
            return pw == QLatin1String(right) ? Passwords::Try::Opens : Passwords::Try::Wrong;
        };
    };
    QCOMPARE(passwords.find(QStringLiteral("one.rar"), opensWith("secret")).verdict, Passwords::Verdict::Found);
    // Another password is needed, but the user asked not to be asked again.
    QCOMPARE(passwords.find(QStringLiteral("two.rar"), opensWith("other")).verdict,
             Passwords::Verdict::WrongPassword);
    QCOMPARE(prompts.shown().size(), 1);
}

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

QTEST_GUILESS_MAIN(TestPasswords)
#include "tst_passwords.moc"
