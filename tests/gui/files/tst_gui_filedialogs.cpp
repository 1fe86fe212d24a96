/*
 * Tests the progress and cancel behaviour of ZtSaveLoadWaitDlg, the layout and option handling of
 * FileSaveAsDlg, and the listing, keys and context menu of FileTableView over a FileTableModel.
 * The dialogs receive pointers to shared structures: the progress, the cancel flag, the log
 * configuration, the output path and the export choice. The tests check that widget actions write
 * into those structures. Modal exec calls are driven by zero-delay single shots that run once the
 * dialog's loop starts, and QTRY macros wait for updates that arrive through later events, such as
 * the progress text and the model's directory scan.
 */
#include "core/logfile/LogFormat.h"
#include "gui/files/FileSaveAsDlg.h"
#include "gui/files/FileTableModel.h"
#include "gui/files/FileTableView.h"
#include "gui/files/ZtSaveLoadWaitDlg.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

class TestFileDialogs : public QObject
{
    Q_OBJECT

private slots:
    void waitDlgProgressText_data();
    void waitDlgProgressText();
    void waitDlgCancelOnlyRaisesFlag();
    void waitDlgWithoutCancelFlagHasNoButton();
    void waitDlgRefusesToEndWhileTaskRuns();

    void saveAsDlgLayoutByType_data();
    void saveAsDlgLayoutByType();
    void saveAsDlgOptionsEditRecord();
    void saveAsDlgElidesLongPath();
    void saveAsDlgExportChoice();
    void saveAsDlgHdf5Compression();
    void saveAsDlgTypingChangesOutputPath();

    void viewListsOnlyLogFilesNewestFirst();
    void viewDoubleClickKeysAndContextMenu();
};

// The text shows the current file's percent followed by index / count. The bar value is the
// overall share, (index + percent / 100) / count × 100: for 2 files at index 1 and 50.5% that is
// 75.25, shown as 75. With a count of 0 the percent is ignored.
void TestFileDialogs::waitDlgProgressText_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("index");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("export at 35%") << 1 << 0 << 35.0 << "35% - 0 / 1" << 35;
    QTest::newRow("export finished") << 1 << 1 << 0.0 << "0% - 1 / 1" << 100;
    QTest::newRow("save as without count") << 0 << 0 << 50.0 << "0%" << 0;
    QTest::newRow("second of two at 50.5%") << 2 << 1 << 50.5 << "50.5% - 1 / 2" << 75;
}

void TestFileDialogs::waitDlgProgressText()
{
    QFETCH(int, count);
    QFETCH(int, index);
    QFETCH(double, percent);
    QFETCH(QString, text);
    QFETCH(int, value);

    // The aggregate fields are, in order, the count, the index and the percent.
    FILE_SAVE_PROGRESS progress { count, index, percent };
    FILE_CANCEL_FLAG cancel { false };
    ZtSaveLoadWaitDlg dlg("out.csv", true, &progress, &cancel);
    auto *bar = dlg.findChild<QProgressBar *>("pbProgress");
    QVERIFY(bar);
    // With true as the second argument the label reads "Saving".
    QCOMPARE(dlg.findChild<QLabel *>("lbFileProc")->text(), QString("Saving out.csv ..."));
    // QTRY_COMPARE keeps processing events until the bar shows the text, so the update may arrive
    // after construction.
    QTRY_COMPARE(bar->text(), text);
    QCOMPARE(bar->value(), value);
}

void TestFileDialogs::waitDlgCancelOnlyRaisesFlag()
{
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    ZtSaveLoadWaitDlg dlg("in.LOG", false, &progress, &cancel);
    dlg.show();
    auto *button = dlg.findChild<QPushButton *>("bnCancel");
    QVERIFY(button && button->isVisible());
    // A second click changes nothing: the flag stays raised and the dialog stays open, because
    // closing is left to the task.
    button->click();
    button->click();
    QVERIFY(cancel.load());
    QVERIFY(dlg.isVisible());
}

void TestFileDialogs::waitDlgWithoutCancelFlagHasNoButton()
{
    FILE_SAVE_PROGRESS progress { 0, 0, 0.0 };
    // A null cancel pointer hides the cancel button.
    ZtSaveLoadWaitDlg dlg("x", true, &progress, nullptr);
    dlg.show();
    QVERIFY(!dlg.findChild<QPushButton *>("bnCancel")->isVisible());
    // It looks like the program's other dialogs: their grey, not the platform's.
    QCOMPARE(dlg.grab().toImage().pixelColor(2, 2), QColor(217, 217, 217));
}

void TestFileDialogs::waitDlgRefusesToEndWhileTaskRuns()
{
    FILE_SAVE_PROGRESS progress { 1, 0, 0.0 };
    FILE_CANCEL_FLAG cancel { false };
    ZtSaveLoadWaitDlg dlg("x", true, &progress, &cancel);
    bool fEnded = false;
    int iResult = -1;
    // Escape, close and reject are each tried while the task is still marked as running; only
    // onTaskFinished is expected to end exec.
    QTimer::singleShot(0, &dlg, [&] {
        QTest::keyClick(&dlg, Qt::Key_Escape);
        dlg.close();
        dlg.reject();
        fEnded = !dlg.isVisible();
        dlg.onTaskFinished();
    });
    iResult = dlg.exec();
    QVERIFY(!fEnded);
    // Even when ended by onTaskFinished, exec reports Rejected.
    QCOMPARE(iResult, int(QDialog::Rejected));
}

// The file type picks the title, the format label and whether the option card and the time row
// show up.
void TestFileDialogs::saveAsDlgLayoutByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("options");
    QTest::addColumn<bool>("timeRow");
    QTest::newRow("waveform") << 1 << "Save As"
                              << "VEX Files (*.VWF)" << false << false;
    QTest::newRow("text") << 5 << "Export"
                          << "Text Files (.txt)" << true << true;
    QTest::newRow("csv") << 6 << "Export"
                         << "Comma Separated Values Files (*.csv)" << true << true;
    QTest::newRow("hdf5") << 7 << "Export"
                          << "HDF5 Files (*.h5)" << true << false;
}

void TestFileDialogs::saveAsDlgLayoutByType()
{
    QFETCH(int, type);
    QFETCH(QString, title);
    QFETCH(QString, format);
    QFETCH(bool, options);
    QFETCH(bool, timeRow);

    CONFIG_LOG config;
    config.iFileType = type;
    QString strOutput = "/data/run_1.out";
    // The doubled slash in the input path is expected to appear as a single slash in the name
    // label.
    FileSaveAsDlg dlg("/data//run_1.LOG", &strOutput, &config);
    dlg.show();
    QCOMPARE(dlg.windowTitle(), title);
    QCOMPARE(dlg.findChild<QLabel *>("lbFileFormat")->text(), format);
    QCOMPARE(dlg.findChild<QLabel *>("lbFileName")->text(), QString("/data/run_1.LOG"));
    QCOMPARE(dlg.findChild<QWidget *>("fmFileSaveAsOption")->isVisible(), options);
    QCOMPARE(dlg.findChild<QWidget *>("cbTime")->isVisible(), timeRow);
    QCOMPARE(dlg.findChild<QComboBox *>("cbOutputFilename")->currentText(), QString("/data/run_1.out"));
    // Merely opening the dialog leaves the output path as it was.
    QCOMPARE(strOutput, QString("/data/run_1.out"));
    // Laid out for what it shows: no empty space below the cards.
    auto *content = dlg.findChild<QWidget *>("saFileSaveAsContent");
    // The dialog must be at least as tall as its content and no more than 120 pixels taller.
    QVERIFY(dlg.height() <= content->sizeHint().height() + 120);
    QVERIFY(dlg.height() >= content->sizeHint().height());
}

// A path longer than the label is shortened in its middle; the tool tip holds it whole.
void TestFileDialogs::saveAsDlgElidesLongPath()
{
    CONFIG_LOG config;
    config.iFileType = 1;
    // 300 x characters make the path much wider than the 800-pixel dialog.
    const QString strInput = "/data/" + QString(300, 'x') + "/run_1.LOG";
    QString strOutput = "/data/run_1.VWF";
    FileSaveAsDlg dlg(strInput, &strOutput, &config);
    dlg.show();
    auto *name = dlg.findChild<QLabel *>("lbFileName");
    QCOMPARE(dlg.width(), 800);
    QVERIFY(name->text().startsWith("/data/x"));
    QVERIFY(name->text().endsWith("/run_1.LOG"));
    QVERIFY(name->text().contains(QChar(0x2026)));
    // The elided text, with its ellipsis character, fits within the label's width.
    QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());
    QCOMPARE(name->toolTip(), strInput);
}

// The run's scopes are offered; the sample fields reach the choice on Save,
// and a wrong entry keeps the dialog open.
void TestFileDialogs::saveAsDlgExportChoice()
{
    CONFIG_LOG config;
    config.iFileType = 6;
    QString strOutput = "a.csv";
    FILE_EXPORT_CHOICE choice;
    choice.iSegments = 3;
    choice.iInstruments = 2;
    // The segment and instrument counts appear in the scope texts, and the fifth argument is where
    // Save writes the choice.
    FileSaveAsDlg dlg("a_2026-01-01T100000_dev1_0.LOG", &strOutput, &config, nullptr, &choice);
    dlg.show();
    auto *scope = dlg.findChild<QComboBox *>("cbScope");
    QVERIFY(scope);
    QVERIFY(!dlg.findChild<QComboBox *>("cbCompression")); // HDF5 only
    QCOMPARE(scope->count(), 4);
    QCOMPARE(scope->itemText(1), QString("Whole recording (3 files)"));
    QCOMPARE(scope->itemText(2), QString("Whole stack (2 instruments)"));
    scope->setCurrentIndex(3);
    // leTo is left empty, which makes dbTo infinite, as checked below.
    dlg.findChild<QLineEdit *>("leFrom")->setText("1.5");
    dlg.findChild<QLineEdit *>("leChannels")->setText("5, 1");
    // With the third reduce entry the spin box value becomes the averaging count and iEvery stays
    // at 1.
    dlg.findChild<QComboBox *>("cbReduce")->setCurrentIndex(2);
    dlg.findChild<QSpinBox *>("sbReduce")->setValue(10);

    auto *channels = dlg.findChild<QLineEdit *>("leChannels");
    // A channel list of "0" is rejected on Save; the queued lambda accepts whatever modal box is
    // active, and the dialog stays open with result 0.
    channels->setText("0");
    QTimer::singleShot(0, &dlg, [] {
        if (auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            box->accept();
    });
    dlg.findChild<QPushButton *>("btnSave")->click();
    QVERIFY(dlg.isVisible());
    QCOMPARE(dlg.result(), 0);

    channels->setText("5, 1");
    // This click is queued so that it runs inside the exec loop and can end it with Accepted.
    QTimer::singleShot(0, &dlg, [&] { dlg.findChild<QPushButton *>("btnSave")->click(); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(choice.iScope, int(FILE_EXPORT_CHOICE::SCOPE_STACK_RECORDING));
    QCOMPARE(choice.selection.dbFrom, 1.5);
    QVERIFY(qIsInf(choice.selection.dbTo));
    // The channels keep the order they were typed in, 5 then 1.
    QCOMPARE(choice.selection.listChannels, (QList<int> { 5, 1 }));
    QCOMPARE(choice.selection.iAverage, 10);
    QCOMPARE(choice.selection.iEvery, 1);
}

// HDF5 offers deflate (the default) or no compression; the choice reaches the export's choice on Save.
void TestFileDialogs::saveAsDlgHdf5Compression()
{
    CONFIG_LOG config;
    config.iFileType = 7;
    QString strOutput = "a.h5";
    FILE_EXPORT_CHOICE choice;
    FileSaveAsDlg dlg("a.LOG", &strOutput, &config, nullptr, &choice);
    dlg.show();
    auto *compression = dlg.findChild<QComboBox *>("cbCompression");
    QVERIFY(compression && compression->isVisible());
    // The item whose data is 1 is the default; the item whose data is 0 is "None".
    QCOMPARE(compression->currentData().toInt(), 1);
    compression->setCurrentIndex(compression->findData(0));
    QVERIFY(compression->currentText().startsWith("None"));
    QTimer::singleShot(0, &dlg, [&] { dlg.findChild<QPushButton *>("btnSave")->click(); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
    QCOMPARE(choice.iHdf5Deflate, 0);
}

// Option changes are written straight into the configuration, without pressing Save.
void TestFileDialogs::saveAsDlgOptionsEditRecord()
{
    CONFIG_LOG config;
    config.iFileType = 6;
    QString strOutput = "a.csv";
    FileSaveAsDlg dlg("a.LOG", &strOutput, &config);
    dlg.show();
    auto *unit = dlg.findChild<QCheckBox *>("ckIncludeUnit");
    auto *voltage = dlg.findChild<QComboBox *>("cbVoltage");
    auto *time = dlg.findChild<QComboBox *>("cbTime");
    // The voltage unit scales the values with or without units written after them.
    QVERIFY(voltage->isEnabled());
    QCOMPARE(voltage->itemText(0), QString::fromUtf8("\xce\xbcV"));
    voltage->setCurrentIndex(1);
    QCOMPARE(config.iVoltageUnit, 1);
    // Two clicks leave fIncludeUnit false again; the voltage combo stays enabled either way.
    unit->click();
    QVERIFY(config.fIncludeUnit);
    unit->click();
    QVERIFY(!config.fIncludeUnit);
    QVERIFY(voltage->isEnabled());
    // The time format combo stays disabled until timestamps are included.
    QVERIFY(!time->isEnabled());
    dlg.findChild<QCheckBox *>("ckIncludeTimestamp")->click();
    dlg.findChild<QCheckBox *>("ckIncludeHeader")->click();
    QVERIFY(config.fIncludeTimestamp);
    QVERIFY(config.fIncludeHeader);
    QVERIFY(time->isVisible() && time->isEnabled());
    // Once timestamps are on, the combo offers three formats, and the chosen index goes straight
    // to iTimeFormat.
    QCOMPARE(time->count(), 3);
    time->setCurrentIndex(2);
    QCOMPARE(config.iTimeFormat, 2);
}

void TestFileDialogs::saveAsDlgTypingChangesOutputPath()
{
    CONFIG_LOG config;
    config.iFileType = 5;
    QString strOutput = "a.txt";
    FileSaveAsDlg dlg("a.LOG", &strOutput, &config);
    dlg.show();
    auto *combo = dlg.findChild<QComboBox *>("cbOutputFilename");
    // Selecting everything first lets the first typed character replace "a.txt".
    combo->lineEdit()->selectAll();
    QTest::keyClicks(combo->lineEdit(), "b");
    // Every keystroke updates the output path at once.
    QCOMPARE(strOutput, QString("b"));
    QTest::keyClicks(combo->lineEdit(), ".txt");
    QCOMPARE(strOutput, QString("b.txt"));
    QTimer::singleShot(0, &dlg, [&] { dlg.findChild<QPushButton *>("btnSave")->click(); });
    QCOMPARE(dlg.exec(), int(QDialog::Accepted));
}

static FileTableModel *makeModel(const QString &dir, QObject *parent)
{
    auto *model = new FileTableModel(parent);
    model->setRootPath(dir);
    // This sorts the first column in descending order, so of the two timestamped names the later
    // one is listed first.
    model->sort(0, Qt::DescendingOrder);
    return model;
}

void TestFileDialogs::viewListsOnlyLogFilesNewestFirst()
{
    QTemporaryDir dir;
    // Only the two .LOG files are expected to be listed; the .txt and .VWF files are filtered out.
    for (const char *name :
        { "a_2026-01-01T000000_0.LOG", "a_2026-02-01T000000_0.LOG", "notes.txt", "b.VWF" }) {
        QFile f(dir.filePath(name));
        // The files are created empty, and each QFile closes when it goes out of scope.
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    FileTableView view;
    FileTableModel *model = makeModel(dir.path(), &view);
    view.setModel(model);
    view.resize(600, 300);
    view.show();
    // The model scans the directory asynchronously, hence QTRY.
    QTRY_COMPARE(model->rowCount(view.rootIndex()), 2);
    QTRY_COMPARE(model->fileName(model->index(0, 0, view.rootIndex())), QString("a_2026-02-01T000000_0.LOG"));
    QVERIFY(view.isColumnHidden(2));
}

void TestFileDialogs::viewDoubleClickKeysAndContextMenu()
{
    // QSignalSpy can record only arguments of registered metatypes, so QAction pointers are
    // registered before any spy is created.
    qRegisterMetaType<QAction *>();
    QTemporaryDir dir;
    QFile f(dir.filePath("one.LOG"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    FileTableView view;
    FileTableModel *model = makeModel(dir.path(), &view);
    view.setModel(model);
    view.resize(600, 300);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QTRY_COMPARE(model->rowCount(view.rootIndex()), 1);

    QSignalSpy dbl(&view, &FileTableView::sig_CurrentSelectionDoubleClick);
    QSignalSpy changed(&view, &FileTableView::sig_CurrentSelectionChanged);
    const QModelIndex row = model->index(0, 0, view.rootIndex());
    // The model fills in asynchronously; wait until the row is laid out.
    QTRY_VERIFY(view.visualRect(row).height() > 0);
    // As the Files tab leaves it after a refresh (a top-level view takes the
    // first row as current when it gets focus).
    view.clearSelection();
    view.setCurrentIndex(QModelIndex());
    // This drops any change signals sent while clearing, so the later count reflects only the
    // click.
    changed.clear();
    const QPoint pos = view.visualRect(row).center();
    auto sendDoubleClick = [&] {
        // The raw event goes straight to the viewport, so only the double-click handling runs,
        // without a preceding press and release.
        QMouseEvent event(QEvent::MouseButtonDblClick, pos, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view.viewport(), &event);
    };

    // Unselected row: handled as a button release, nothing emitted; keys ask for nothing.
    sendDoubleClick();
    QTest::keyClick(&view, Qt::Key_Return);
    QCOMPARE(dbl.count(), 0);
    QVERIFY(!view.selectionModel()->isSelected(row));

    // A single click selects the row; the change signal may arrive later, hence QTRY.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pos);
    QTRY_VERIFY(changed.count() > 0);
    QVERIFY(view.selectionModel()->isSelected(row));
    // currentSelectedFile uses native separators, while the double-click signal carries the path
    // with forward slashes.
    QCOMPARE(view.currentSelectedFile(), QDir::toNativeSeparators(dir.filePath("one.LOG")));
    sendDoubleClick();
    QCOMPARE(dbl.count(), 1);
    QCOMPARE(dbl.last().at(0).toString(), dir.filePath("one.LOG"));

    // Keys on the selected row: Enter opens it as a double-click does, Delete
    // asks for its removal; with a modifier they do nothing.
    QSignalSpy remove(&view, &FileTableView::sig_DeleteRequested);
    // Sends one key and returns the running counts of double-click and delete signals.
    auto press = [&](Qt::Key key, Qt::KeyboardModifiers mods) {
        QTest::keyClick(&view, key, mods);
        return qMakePair(dbl.count(), remove.count());
    };
    QCOMPARE(press(Qt::Key_Return, Qt::NoModifier), qMakePair(2, 0));
    QCOMPARE(dbl.last().at(0).toString(), dir.filePath("one.LOG"));
    // Keypad Enter is accepted; the keypad modifier does not count as a blocking modifier.
    QCOMPARE(press(Qt::Key_Enter, Qt::KeypadModifier), qMakePair(3, 0));
    QCOMPARE(press(Qt::Key_Delete, Qt::NoModifier), qMakePair(3, 1));
    // Shift+Delete adds no delete request.
    QCOMPARE(press(Qt::Key_Delete, Qt::ShiftModifier), qMakePair(3, 1));

    // Context menu over empty space: no menu.
    const QPoint empty(10, view.viewport()->height() - 5);
    QVERIFY(!view.indexAt(empty).isValid());
    // Emitting the signal directly runs the view's menu handling without a real right-click.
    emit view.customContextMenuRequested(empty);
    QVERIFY(!view.findChild<QMenu *>());
    emit view.customContextMenuRequested(pos);
    auto *menu = view.findChild<QMenu *>();
    QVERIFY(menu);
    QSignalSpy exportSpy(&view, &FileTableView::sig_ContextMenuExport_triggered);
    QSignalSpy saveSpy(&view, &FileTableView::sig_ContextMenuSaveAs_triggered);
    QSignalSpy openSpy(&view, &FileTableView::sig_ContextMenuOpen_triggered);
    // Actions whose data matches one of the three values are triggered through the menu's
    // triggered signal; the counts below expect exactly one emission on each of the three signals.
    const auto actions = menu->findChildren<QAction *>();
    for (QAction *a : actions) {
        // Unlike the tool button's menu, this one's waveform entry has no dot.
        if (a->data().toInt() == 4113)
            QCOMPARE(a->text(), QStringLiteral("VEX Files (*VWF)"));
        if (a->data().toInt() == 8210 || a->data().toInt() == 4113 || a->data().toInt() == 4096)
            emit menu->triggered(a);
    }
    QCOMPARE(exportSpy.count(), 1);
    QCOMPARE(saveSpy.count(), 1);
    QCOMPARE(openSpy.count(), 1);
    // The menu is closed so that it does not outlive the test.
    menu->close();
}

QTEST_MAIN(TestFileDialogs)
#include "tst_gui_filedialogs.moc"
