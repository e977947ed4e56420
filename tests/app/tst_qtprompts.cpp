#include "QtPrompts.h"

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

QTEST_MAIN(TestQtPrompts)
#include "tst_qtprompts.moc"
