// The language menu and the re-captioning of the main window.

#include "uMain.h"

#include "uAddedResStrings.h"
#include "uDeviceView.h"
#include "uEngineContext.h"
#include "uIniSys.h"
#include "uIoPage.h"
#include "uLocalizer.h"
#include "uLogicCmdPanel.h"
#include "uMeter120.h"
#include "uModbusEngine.h"
#include "uParamGrid.h"
#include "uProFun.h"
#include "uReportParamPanel.h"
#include "uThermometer.h"
#include "uToggleSwitch.h"
#include "uToolbarCaptions.h"

#include <QAbstractButton>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QTranslator>

namespace {

// Ties one object name to the resource string that captions it. The key is held as a pointer, so
// GetResStr is asked again at each use and the text follows the language active at that moment.
struct TCaption
{
    // Must equal the object's objectName letter for letter. A name that matches nothing is passed
    // over silently, so renaming a control without changing its entry leaves it with its old text.
    const char *control;
    const TResString *key;
};

// Captions of actions, bar items, labels, buttons, group boxes, check boxes
// and radio buttons. Some keys serve several controls.
const TCaption Captions[] = {
    // Tool bar, actions and search bar.
    {"dxBarLargeButton3", &resCptdxLargeBtnSelect},
    {"ActionUseTcp", &resCptActionUseTcp},
    {"ActionUseUart", &resCptActionUseUart},
    {"ActionSearch", &resCptActionSearch},
    {"ActionUartOpen", &resCptActionUartOpen},
    {"ActionUartClose", &resCptActionUartClose},
    {"ActionUartStop", &resCptActionUartStop},
    {"actionTab1", &resCptActionTab1},
    {"actionTab2", &resCptActionTab2},
    {"ActionShowLog", &resCptActionShowLog},
    {"ActionHideLog", &resCptActionHideLog},
    {"dxBarButtonUartSearch", &resCptcxLabelSearch},
    {"dxBarLargeButtonQuery", &resCptActionUartQuery},
    {"dxBarSeparatorSetUdpParam", &resCptcxSepaSetSearchParam},
    {"dxBarEditSearchWord", &resCptcxLabelKey},
    {"dxBarEditSearchPort", &resCptcxLabelPort},
    {"dxBarEditTcpSPort", &resCptcxLabelTCPSPort},
    {"dxBarButton1", &resCptcxButtonClearSearch},
    {"dxBarLargeButtonFwUp", &resCptFwForm},
    {"dxBarLargeButtonLang", &resCptdxBarLargeButtonLang},
    {"dxBarLargeButtonCloud", &resCptcxButtonCloud},
    // Serial settings bar.
    {"dxBarSeparatorSetUartParam", &resCptSetUartParam},
    {"dxBarComboCommName", &resCptdxComboComm},
    {"dxBarComboBaud", &resCptdxBarComboBaud},
    {"dxBarComboParity", &resCptdxBarComboParity},
    {"dxBarComboByteSize", &resCptdxBarComboByteSize},
    {"dxBarComboStopBits", &resCptcxMuti485Stop},
    {"dxBarComboFC", &resCptdxBarComboFC},
    // Device panel and labels.
    {"cxLabel2", &resCptcxLabelDevId},
    {"cxLabelSearchCount", &resCptcxLabelSearchcount},
    {"cxGroupBox3", &resCptcxGroupBoxDevs},
    {"GroupBoxModule", &resCptcxGroupBoxDevs},
    {"cxLabel3", &resCptcxLabelDevName},
    {"cxLabel4", &resCptcxLabelDevType},
    {"cxLabel5", &resCptcxLabelCloudID},
    {"cxLabel1", &resCptcxLabelMCUVerS},
    {"cxLabel6", &resCptcxLabelMCUVerH},
    {"dxToggleSwitch1", &resCptcxLabelRefresh},
    {"cxGroupBox5", &resParamArea},
    // Buttons.
    {"cxButtonModbus", &resCptcxButtonModbus},
    {"cxButtonReset", &resCptcxButtonReset},
    {"cxButtonRestart", &resCptcxButtonRestart},
    {"cxButtonSet", &resCptcxButtonSet},
    {"cxButtonRestore", &resCptcxButtonRestore},
    {"cxButtonTiming", &resCptcxButtonTime},
    {"cxButtonSendHex", &resCptcxButtonSend},
    {"cxButtonSendAddCRC", &resCptcxButtomPSend},
    {"cxButton5", &resCptcxButtonClear},
    {"cxBtnWebpage", &resBtnwebpage},
    // Condition commands.
    {"cxGroupBoxCondition", &resCptGroupboxCondition},
    {"cxLabelNo", &resCptlabelNo},
    {"cxLabelCondition", &resCptlabelCondition},
    {"cxLabelInput", &resCptlabelInput},
    {"cxLabelOutput", &resCptOutput},
    {"cxLabelOutputAction", &resCptOutputaction},
    {"cxLabelThreshold", &resCptThreshold},
    {"cxLabelReserved", &resCptReserved},
    {"cxCheckBoxCondition", &resCptcheckboxCondition},
    // Active report page (its rows re-caption themselves).
    {"cxGroupBoxReportParam", &resGroupReport},
};

// Parameter grid captions: a category row (editor 0) or an editor of a row.
struct TGridCaption
{
    // Name under which the grid knows the row; together with the editor index it addresses one
    // caption.
    const char *row;
    int editor;
    const TResString *key;
};

// A row with several editors has one entry for each of them: cxMultiEditorRow485Param appears four
// times, with editors 0 to 3. One key may serve several rows.
const TGridCaption GridCaptions[] = {
    {"cxMultiEditorRowtcpcIP", 0, &resCptcxMultiTcpcIP},
    {"cxMultiEditorRowprotocolChoice", 0, &resCptcxMultiProtocol},
    {"cxMultiEditorRowtcpMonitor", 0, &resCptcxMultiTcpMonitor},
    {"cxMultiEditorRowtcpcPort", 0, &resCptcxMultiTcpcPort},
    {"cxMultiEditorRowAPNaddr", 0, &resCptMultiAPNAddr},
    {"cxMultiEditorRowAPNuser", 0, &resCptMultiAPNuser},
    {"cxMultiEditorRowAPNcode", 0, &resCptMultiAPNcode},
    {"cxMultiEditorRowDevname", 0, &resCptcxMultiDevName},
    {"cxMultiEditorRow485Param", 0, &resCptcxMuti485B},
    {"cxMultiEditorRow485Param", 1, &resCptcxMuti485P},
    {"cxMultiEditorRow485Param", 2, &resCptcxMuti485Byte},
    {"cxMultiEditorRow485Param", 3, &resCptcxMuti485Stop},
    {"cxMultiEditorRow485mode", 0, &resCptcxMuti485Mode},
    {"cxMultiEditorRowworkmodem", 0, &resCptcxMutiWorkmode},
    {"cxMultiEditorRowOutStick", 0, &resCptMultiRelayMode},
    {"cxMultiEditorRowmodbusaddr", 0, &resCptcxMutiModbusAddr},
    {"cxMultiEditorRowDebug", 0, &resCptcxMultiRowDebug},
    {"cxMultiEditorRowCloudRegister", 0, &resCptMultiIdentity},
    {"cxMultiEditorRowCloudRegisterIMEI", 0, &resCptMultiIdentityIMEI},
    {"cxMultiEditorRowRegisterSend", 0, &resCptMultiRegistersend},
    {"cxMultiEditorRowRegisterUser", 0, &resCptMultiRegisterUser},
    {"cxVerticalGridPCatRowCalibration", 0, &resCptGridCalibration},
    {"cxMultiEditorRowtemperatureCalibration", 0, &resCptcxMultiTemperatureCalibrate},
    {"cxMultiEditorRowtemperatureCalibration", 1, &resCptcxMultiTemperatureoffset},
    {"cxMultiEditorRowCalibrationV1", 0, &resCptcxMultiCalibrationV1},
    {"cxMultiEditorRowCalibrationV1", 1, &resCptcxMultiCalibrationV1offset},
    {"cxMultiEditorRowCalibrationV2", 0, &resCptcxMultiCalibrationV2},
    {"cxMultiEditorRowCalibrationV2", 1, &resCptcxMultiCalibrationV2offset},
    {"cxMultiEditorRowCalibrationA1", 0, &resCptcxMultiCalibrationA1},
    {"cxMultiEditorRowCalibrationA1", 1, &resCptcxMultiCalibrationV1offset},
    {"cxMultiEditorRowCalibrationA2", 0, &resCptcxMultiCalibrationA2},
    {"cxMultiEditorRowCalibrationA2", 1, &resCptcxMultiCalibrationV2offset},
    {"cxVerticalGridPCatRowMore", 0, &resCptGridMore},
    {"cxVerticalGridPCatRowRegister", 0, &resCptGridRegister},
};

// Signal names of the meters and thermometers.
const TCaption GaugeCaptions[] = {
    {"Ab120Meter5", &resCptAb120MeterE1},      {"Ab120Meter8", &resCptAb120MeterE2},
    {"Ab120Meter1", &resCptAb120MeterV1},      {"Ab120Meter4", &resCptAb120MeterV2},
    {"AbThermometer4", &resCptAbThermometer1}, {"AbThermometer3", &resCptAbThermometer2},
};

// Holds the wait cursor for the length of a scope and gives it back on every way out, early
// returns and exceptions included. Qt keeps override cursors on a stack, so nested instances are
// fine as long as each push has its pop.
class TWaitCursor
{
public:
    TWaitCursor()
    {
        // Override cursors need a QApplication. With no application object, or with a plain
        // QCoreApplication, the cast gives null and nothing is pushed.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::setOverrideCursor(Qt::WaitCursor);
    }
    ~TWaitCursor()
    {
        // The same test as in the constructor, so that a cursor is popped just where one was
        // pushed.
        if (qobject_cast<QApplication *>(QCoreApplication::instance()))
            QApplication::restoreOverrideCursor();
    }
};

} // namespace

// Sets the text of the label standing beside a combo box. The label is found by name, the box's
// own name plus "Caption", which is how MenuItem names it; if there is no such label, nothing
// happens. The box must not be null.
void TFrmMain::ApplyComboCaption(QComboBox *combo, const QString &text)
{
    if (auto *l = findChild<QLabel *>(combo->objectName() + QStringLiteral("Caption")))
        l->setText(text);
}

// Gives the text to the objects of the window that carry this name, in the way each type takes it.
// The search goes through all levels of children, so actions inside menus and owned helper objects
// are reached as well.
void TFrmMain::ApplyCaption(const QString &name, const QString &text)
{
    // This name is redirected: the text goes to ActionUartSearch and the button is not written to
    // directly.
    if (name == QLatin1String("dxBarButtonUartSearch")) {
        // The button shows the caption of the action it carries.
        if (auto *a = findChild<QAction *>(QStringLiteral("ActionUartSearch")))
            a->setText(text);
        return;
    }
    // Object names need not be unique in Qt, so a list is fetched and each match is captioned.
    const QList<QObject *> found = findChildren<QObject *>(name);
    // The order of the casts matters. Buttons, labels and group boxes are widgets too, so the
    // QWidget case has to stay last or it would take them over and their visible text would not
    // change.
    for (QObject *o : found) {
        if (auto *a = qobject_cast<QAction *>(o))
            a->setText(text);
        else if (auto *b = qobject_cast<QAbstractButton *>(o))
            b->setText(text);
        else if (auto *l = qobject_cast<QLabel *>(o))
            l->setText(text);
        else if (auto *g = qobject_cast<QGroupBox *>(o))
            g->setTitle(text);
        else if (auto *t = qobject_cast<TToggleSwitch *>(o))
            t->setCaption(text);
        else if (auto *w = qobject_cast<QWidget *>(o)) {
            // An editor has no caption of its own, so its label gets the text: dxBarEditSearchPort
            // is a line edit, and the words go to dxBarEditSearchPortCaption. Without such a label
            // the text is kept in the widget's dynamic property "caption".
            if (auto *l2 = findChild<QLabel *>(name + QStringLiteral("Caption")))
                l2->setText(text);
            else
                w->setProperty("caption", text);
        }
    }
}

// Puts the header labels back to their plain captions in the current language, overwriting
// whatever they show now.
void TFrmMain::ShowBareHeader()
{
    // The header fields are picked out of the caption table by label name, so a field with no
    // entry in Captions keeps its text. Other entries match no field and are skipped.
    for (const TCaption &c : Captions) {
        for (int f = 0; f < TDeviceView::hfCount; ++f) {
            if (TDeviceView::HeaderLabelName(TDeviceView::THeaderField(f)) ==
                QLatin1String(c.control))
                ApplyCaption(QLatin1String(c.control), GetResStr(*c.key));
        }
    }
}

// Writes the texts of the window anew in the current language. FIoPage is used without a test and
// must exist by then; the context, the two panels and the main bar may still be missing, and their
// part is then left out.
void TFrmMain::TranslationChanged()
{
    TWaitCursor wait;
    // This pass also resets the header labels to their bare captions, so it has to run before
    // RewordHeader, or the values put back there would be lost again.
    for (const TCaption &c : Captions)
        ApplyCaption(QLatin1String(c.control), GetResStr(*c.key));
    if (FContext) {
        // What was read stays in the header, in the new language.
        FContext->Engine().RewordHeader();
        // Category rows are addressed as editor 0, just like the first editor of an ordinary row.
        for (const TGridCaption &g : GridCaptions)
            FContext->Grid().setCaption(QLatin1String(g.row), g.editor, GetResStr(*g.key));
    }
    // The gauges take a title, not a text, and ApplyCaption has no case for them. Each name is
    // tried as a meter first and then as a thermometer.
    for (const TCaption &c : GaugeCaptions) {
        const QString name = QLatin1String(c.control);
        if (auto *m = FIoPage->findChild<TMeter120 *>(name))
            m->setTitle(GetResStr(*c.key));
        else if (auto *t = FIoPage->findChild<TThermometer *>(name))
            t->setTitle(GetResStr(*c.key));
    }
    // The switch's caption was set from the table above; its two state words are separate texts
    // and are set here.
    if (auto *refresh = FIoPage->findChild<TToggleSwitch *>(QStringLiteral("dxToggleSwitch1"))) {
        refresh->setStateOnText(GetResStr(resCptRefreshOn));
        refresh->setStateOffText(GetResStr(resCptRefreshOff));
    }
    if (FReportPanel)
        FReportPanel->Retranslate();
    if (FLogicPanel)
        FLogicPanel->Retranslate();
    // Comes last, when the captions of the bar and the panels already have their new text.
    if (auto *fit = FMainBar ? FMainBar->findChild<TToolbarCaptions *>() : nullptr)
        fit->Refit();
}

// Loads the language file and fills the menu from it, with one checkable entry for each language
// after the built-in English. No entry is marked here; SelectLanguage does that.
void TFrmMain::BuildLanguageMenu()
{
    FLocalizer->OpenLanguageFile(GetLanguageIniPath());
    // Old entries go before the count is tested, so a file that yields no language leaves an empty
    // menu, without even the English entry.
    dxBarPopupMenuLang->clear();
    if (FLocalizer->LanguageCount() == 0)
        return;
    // The exclusive group keeps at most one entry checked when the user clicks.
    auto *group = new QActionGroup(dxBarPopupMenuLang);
    group->setExclusive(true);
    // The tag is the index SelectLanguage expects, -1 standing for the built-in English. It is
    // stored as the action's data and also forms its name, as in LanguageItem-1 or LanguageItem0.
    auto add = [&](int tag, const QString &caption, int localeId) {
        QAction *a = dxBarPopupMenuLang->addAction(caption);
        a->setObjectName(QStringLiteral("LanguageItem%1").arg(tag));
        a->setData(tag);
        a->setCheckable(true);
        const QString flag = TLocalizer::FlagResourcePath(localeId);
        // A locale without a flag gives an empty path, and the entry then stays without an icon.
        if (!flag.isEmpty())
            a->setIcon(QIcon(flag));
        group->addAction(a);
    };
    add(-1, QStringLiteral("English"), 1033);
    // Tags are positions in the localizer's list, so the entries hold good just for the list
    // loaded above.
    for (int i = 0; i < FLocalizer->LanguageCount(); ++i)
        add(i, FLocalizer->Language(i).Name, FLocalizer->Language(i).LocaleID);
}

int TFrmMain::FindLanguageIndex(int localeId) const
{
    return FLocalizer->FindLanguageIndex(localeId);
}

// When the lookup gives a negative index, SelectLanguage falls back to the built-in English.
void TFrmMain::SelectLanguageByLocale(int localeId)
{
    SelectLanguage(FindLanguageIndex(localeId));
}

// Switches to the language at this index, a negative one meaning the built-in English. It marks
// the menu entry, then passes the localizer's locale on to FSys and to Qt's own texts. It does not
// call TranslationChanged itself.
void TFrmMain::SelectLanguage(int index)
{
    TWaitCursor wait;
    const int count = FLocalizer->LanguageCount();
    // Brings the index into the range of the menu tags. With 3 languages, 7 becomes 2 and -5
    // becomes -1; with none, 2 becomes -1.
    const int effective = index < 0 ? -1 : qMin(index, count - 1);
    for (QAction *a : dxBarPopupMenuLang->actions()) {
        const bool current = a->data().toInt() == effective;
        // setChecked does not emit triggered, so marking the entries does not count as a click on
        // them.
        a->setChecked(current);
        QFont f = a->font();
        f.setBold(current); // the current-language style
        a->setFont(f);
    }
    // The switch comes before the name and the index are read below, so both already describe the
    // new language.
    const int locale = FLocalizer->SelectLanguage(index);
    const QString name = FLocalizer->ActiveLanguageName();
    dxBarLargeButtonLang->setToolTip(
        FLocalizer->LanguageIndex() < 0 ? QStringLiteral("English (Original translation)") : name);
    FSys.SetSystemLocale(locale);
    ApplyQtTranslation(locale);
}

// Exchanges the translation of Qt's own texts, such as those of standard dialogs. A single
// translator object is made on first use and loaded again for each language.
void TFrmMain::ApplyQtTranslation(int localeId)
{
    if (!FQtTranslator)
        FQtTranslator = std::make_unique<QTranslator>();
    // Taken out before anything else, so that id 0, an unknown locale or a failed load leaves Qt
    // with its built-in texts and not those of the previous language. Removing one that was not
    // installed does no harm.
    QCoreApplication::removeTranslator(FQtTranslator.get());
    if (localeId == 0)
        return;
    bool known = false;
    const QLocale locale = TLocalizer::LocaleOf(localeId, &known);
    // The file sought is named after the locale, and Qt tries shorter names in turn: for de_DE,
    // qtbase_de_DE and later qtbase_de. An unknown locale is not looked up at all.
    if (known && FQtTranslator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(FQtTranslator.get());
}

// Turns a click in the language menu into a selection by the tag that BuildLanguageMenu stored.
void TFrmMain::LanguageItemClick(QAction *entry)
{
    // An entry without data would read as 0 and select the first language of the file, so it is
    // ignored.
    if (!entry || !entry->data().isValid())
        return;
    SelectLanguage(entry->data().toInt());
}
