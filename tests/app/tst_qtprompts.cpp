#include "PasswordDialog.h"
#include "QtPrompts.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

class TestQtPrompts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void openDialogFilterIgnoresLetterCase();
    void passwordDialog_data();
    void passwordDialog();
};

void TestQtPrompts::openDialogFilterIgnoresLetterCase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    for (const char* name : {"a.rar", "B.RAR", "c.Rar", "d.r01", "E.R00", "f.r0", "g.zip", "h.rar.txt", "i.r1"}) {
        QFile f(dir.filePath(QString::fromLatin1(name)));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }

    QFileDialog dialog(nullptr, QStringLiteral("Add File(s) - Hold Ctrl to select multiple files"));
    QtPrompts::prepareOpenFiles(dialog, QStringLiteral("RAR Files (*.rar,*.r0*)"),
                                {QStringLiteral("*.rar"), QStringLiteral("*.r0*")});
    dialog.setDirectory(dir.path());
    QCOMPARE(dialog.fileMode(), QFileDialog::ExistingFiles);
    QVERIFY(dialog.testOption(QFileDialog::DontUseNativeDialog));
    // One entry, shown under its own name.
    auto* types = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(types);
    QCOMPARE(types->count(), 1);
    QCOMPARE(types->itemText(0), QStringLiteral("RAR Files (*.rar,*.r0*)"));

    dialog.show();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    QVERIFY(view);
    const auto shown = [&] {
        QStringList names;
        const QModelIndex root = view->rootIndex();
        for (int row = 0; row < view->model()->rowCount(root); ++row) {
            const QModelIndex index = view->model()->index(row, 0, root);
            if (index.flags() & Qt::ItemIsEnabled)
                names.append(index.data().toString());
        }
        names.sort();
        return names;
    };
    QTRY_COMPARE(shown(), (QStringList{"B.RAR", "E.R00", "a.rar", "c.Rar", "d.r01", "f.r0"}));
    dialog.reject();
}

void TestQtPrompts::passwordDialog_data()
{
    QTest::addColumn<bool>("wrongBefore");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<QString>("button"); // "OK", or the skip button's text
    QTest::addColumn<bool>("skipped");
    QTest::addColumn<bool>("forRemaining");

    QTest::newRow("ok") << false << "s3cret" << false << "OK" << false << false;
    QTest::newRow("ok for the remaining") << false << "s3cret" << true << "OK" << false << true;
    QTest::newRow("skip") << false << "typed" << true << "Skip this archive" << true << false;
    QTest::newRow("after a wrong one") << true << "again" << false << "OK" << false << false;
}

void TestQtPrompts::passwordDialog()
{
    QFETCH(bool, wrongBefore);
    QFETCH(QString, typed);
    QFETCH(bool, tick);
    QFETCH(QString, button);
    QFETCH(bool, skipped);
    QFETCH(bool, forRemaining);

    PasswordDialog dialog(QStringLiteral("Comic <b>Pack</b>.rar"), wrongBefore);
    QCOMPARE(dialog.promptLabel()->text(), QStringLiteral("Password for Comic <b>Pack</b>.rar:"));
    QCOMPARE(dialog.promptLabel()->textFormat(), Qt::PlainText);
    QCOMPARE(dialog.passwordField()->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.forRemainingBox()->text(), QStringLiteral("Try this password for the remaining archives"));
    auto* wrong = dialog.findChild<QLabel*>(QStringLiteral("wrongPassword"));
    QCOMPARE(wrong != nullptr, wrongBefore);
    if (wrong)
        QCOMPARE(wrong->text(), QStringLiteral("The password was wrong."));

    dialog.show();
    QTest::keyClicks(dialog.passwordField(), typed);
    dialog.forRemainingBox()->setChecked(tick);
    QPushButton* chosen = nullptr;
    auto* box = dialog.findChild<QDialogButtonBox*>();
    for (QPushButton* b : box->findChildren<QPushButton*>()) {
        if (button == QLatin1String("OK") ? box->standardButton(b) == QDialogButtonBox::Ok : b->text() == button)
            chosen = b;
    }
    QVERIFY(chosen);
    chosen->click();
    const Prompts::PasswordAnswer answer = dialog.answer();
    QCOMPARE(answer.skipped, skipped);
    QCOMPARE(answer.password, skipped ? QString() : typed);
    QCOMPARE(answer.forRemaining, forRemaining);
}

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
