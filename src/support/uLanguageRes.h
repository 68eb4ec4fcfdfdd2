/*
 * Ties each text key to a built-in English text and lets one replaceable source override it for
 * the language in use. A caller passes a TResString to GetResStr, which asks the source set by
 * SetResStringSource through FindTranslation and falls back to the English text when the answer is
 * false. The source is state shared by the whole program, so setting another one changes what
 * later GetResStr calls return, but text already shown stays until its owner asks again.
 * InitLanguageResources has to run before the file at BuiltInTranslationPath is opened.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <vector>

// The text catalogue: every text the program shows through GetResStr, each
// under a fixed key with its built-in English text. A localizer registered as
// the translation source (TLocalizer does this itself) supplies the texts of
// the active language.

struct TResString
{
    // The localizer converts this with QString::fromLatin1, so it must stay within Latin-1. It
    // also has to pass the localizer's key check, or the key is left out of a saved file: not
    // empty, at most 256 characters, no control character, no '=' and no leading '[' or ';'.
    // Changing the name of an existing key cuts it off from the translations stored under the old
    // name. Both members are bare pointers that own nothing, so the strings must live as long as
    // the key.
    const char *Name; // key as it appears in Language.ini
    // A saved file holds one line per key, so a line break in this text is written there as a
    // space. The English section is output for people to read: the parser skips it because its
    // name is not a number, and editing it in the file does not change this text.
    const char *Text; // built-in English text, UTF-8
};

// Answers with the active language's text for a key, if it has one.
class TResStringSource
{
public:
    // Virtual because the source is held and passed around as a base pointer, while the object
    // behind it is a larger class such as TLocalizer.
    virtual ~TResStringSource() = default;
    // False means "use the built-in text", and TLocalizer then leaves *Text as it was. An empty
    // translation still counts as found there: a line such as key="" gives true and an empty text,
    // so the English text does not step in.
    virtual bool FindTranslation(const TResString &Key, QString *Text) const = 0;
};

// Name of the Language.ini section that holds the built-in English texts.
inline constexpr char CustomResourceStringsSection[] = "Custom Resource Strings";

// All keys in registration order.
const std::vector<const TResString *> &ResStrings();

// Key by name, case-insensitive (INI keys are); nullptr when unknown.
const TResString *FindResString(QStringView Name);

// The built-in English text of a key.
QString BuiltInResStr(const TResString &Key);

// The text of a key in the current language: the translation source's text
// when it has one, else the built-in English text.
QString GetResStr(const TResString &Key);
// The same by key name; an unknown name gives an empty text.
QString GetResStr(QStringView Name);

// The source GetResStr asks; nullptr for the built-in texts only.
void SetResStringSource(const TResStringSource *Source);
// Lets an owner check that it is still the source before clearing it. TLocalizer does so on
// destruction, so that an older localizer going away does not disconnect a newer one that has
// since registered.
const TResStringSource *ResStringSource();

// Path of the built-in translation in the compiled-in resources (INI text,
// one section per locale id).
QString BuiltInTranslationPath();

// Makes the compiled-in resources (built-in translation, flags) available;
// needed once because qelio_support is a static library. Safe to call often.
void InitLanguageResources();

// The keys. `_Translator` (the label of a translation) is resTranslator here.
extern const TResString resTranslator;
// A const object at namespace scope is private to its source file unless declared extern. One
// shared object per key matters because keys are also compared by address: FillMissingTranslations
// singles out resTranslator that way, and a copy of the key would not match. The order of these
// declarations has no effect on a saved file, which follows ResStrings().
extern const TResString resCptAb120MeterE1;
extern const TResString resCptAb120MeterE2;
extern const TResString resCptAb120MeterV1;
extern const TResString resCptAb120MeterV2;
extern const TResString resCptAbThermometer1;
extern const TResString resCptAbThermometer2;
extern const TResString resCptActionHideLog;
extern const TResString resCptActionSearch;
extern const TResString resCptActionShowLog;
extern const TResString resCptActionTab1;
extern const TResString resCptActionTab2;
extern const TResString resCptActionUartClose;
extern const TResString resCptActionUartOpen;
extern const TResString resCptActionUartQuery;
extern const TResString resCptActionUseTcp;
extern const TResString resCptActionUseUart;
extern const TResString resCptButtonLogicSet;
extern const TResString resCptcheckboxCondition;
extern const TResString resCptcomboSensorE;
extern const TResString resCptcomboSensorV;
extern const TResString resCptcxButtomPSend;
extern const TResString resCptcxButtonClear;
extern const TResString resCptcxButtonClearSearch;
extern const TResString resCptcxButtonClose;
extern const TResString resCptcxButtonCloud;
extern const TResString resCptcxButtonModbus;
extern const TResString resCptcxButtonReset;
extern const TResString resCptcxButtonRestart;
extern const TResString resCptcxButtonRestore;
extern const TResString resCptcxButtonSend;
extern const TResString resCptcxButtonSet;
extern const TResString resCptcxButtonStartUp;
extern const TResString resCptcxButtonSure;
extern const TResString resCptcxButtonTime;
extern const TResString resCptcxGroupBoxDevs;
extern const TResString resCptcxLabelCloudID;
extern const TResString resCptcxLabelDevAddr;
extern const TResString resCptcxLabelDevId;
extern const TResString resCptcxLabelDevIp;
extern const TResString resCptcxLabelDevMac;
extern const TResString resCptcxLabelDevName;
extern const TResString resCptcxLabelDevType;
extern const TResString resCptcxLabelKey;
extern const TResString resCptcxLabelLoIp;
extern const TResString resCptcxLabelMCUVerH;
extern const TResString resCptcxLabelMCUVerS;
extern const TResString resCptcxLabelPort;
extern const TResString resCptcxLabelRefresh;
extern const TResString resCptcxLabelSearch;
extern const TResString resCptcxLabelSearchcount;
extern const TResString resCptcxLabelTCPSPort;
// The identifiers are not symmetrical: V1 and V2 each have a matching offset key, A1 and A2 have
// none. Code that handles the four alike has to allow for that.
extern const TResString resCptcxMultiCalibrationA1;
extern const TResString resCptcxMultiCalibrationA2;
extern const TResString resCptcxMultiCalibrationV1;
extern const TResString resCptcxMultiCalibrationV1offset;
extern const TResString resCptcxMultiCalibrationV2;
extern const TResString resCptcxMultiCalibrationV2offset;
extern const TResString resCptcxMultiDevName;
extern const TResString resCptcxMultiProtocol;
extern const TResString resCptcxMultiRowDebug;
extern const TResString resCptcxMultiTcpcIP;
extern const TResString resCptcxMultiTcpcPort;
extern const TResString resCptcxMultiTcpMonitor;
extern const TResString resCptcxMultiTemperatureCalibrate;
extern const TResString resCptcxMultiTemperatureoffset;
// The spelling is "Muti" from here to resCptcxMutiWorkmode and "Multi" in the lines above. Each
// declaration has to match its definition letter for letter; changing the spelling here alone
// leaves the users of the key with an unresolved symbol at link time.
extern const TResString resCptcxMuti485B;
extern const TResString resCptcxMuti485Byte;
extern const TResString resCptcxMuti485Mode;
extern const TResString resCptcxMuti485P;
extern const TResString resCptcxMuti485Stop;
extern const TResString resCptcxMutiModbusAddr;
extern const TResString resCptcxMutiWorkmode;
extern const TResString resCptcxSepaSetSearchParam;
extern const TResString resCptdxBarComboBaud;
extern const TResString resCptdxBarComboByteSize;
extern const TResString resCptdxBarComboFC;
extern const TResString resCptdxBarComboParity;
extern const TResString resCptdxBarComboStopBits;
extern const TResString resCptdxBarLargeButtonLang;
extern const TResString resCptdxComboComm;
extern const TResString resCptdxLargeBtnSelect;
extern const TResString resCptFrmSelect;
extern const TResString resCptGridCalibration;
extern const TResString resCptGridMore;
extern const TResString resCptGroupboxCondition;
extern const TResString resCptlabelCondition;
extern const TResString resCptlabelInput;
extern const TResString resCptlabelNo;
extern const TResString resCptLabelSelect;
extern const TResString resCptLabelTransducer;
extern const TResString resCptLvDevIP;
extern const TResString resCptLvDevMAC;
extern const TResString resCptLvDevName;
extern const TResString resCptLvDevVer;
extern const TResString resCptMultiAPNAddr;
extern const TResString resCptMultiAPNcode;
extern const TResString resCptMultiAPNuser;
extern const TResString resCptMultiIdentity;
extern const TResString resCptMultiIdentityIMEI;
extern const TResString resCptMultiRegistersend;
extern const TResString resCptMultiRegisterUser;
extern const TResString resCptMultiRelayMode;
extern const TResString resCptOutput;
extern const TResString resCptOutputaction;
extern const TResString resCptReserved;
extern const TResString resCptSetUartParam;
extern const TResString resCptThreshold;
extern const TResString resCptCloudCurrentvalue;
extern const TResString resCptCloudDevId;
extern const TResString resCptCloudDevName;
extern const TResString resCptCloudGroup2;
extern const TResString resCptCloudGroup3;
extern const TResString resCptCloudPointId;
extern const TResString resCptCloudPointName;
extern const TResString resCptCloudSlaveName;
extern const TResString resCptcxButtonEnter;
extern const TResString resCptcxButtonNext;
extern const TResString resCptcxButtonPrevious;
// A separate key from resCptlabelNo above, with its own entry in the language file, so translating
// one does not change the other.
extern const TResString resCptcxLabelNo;
extern const TResString resCptcxlabelPage;
extern const TResString resCptcxListView1;
extern const TResString resCptcxListView2;
extern const TResString resCptcxListView3;
extern const TResString resCptFormCloud;
extern const TResString resCptLabEdtPassWord;
extern const TResString resCptLabEdtUserName;
extern const TResString resCptFwcxButtonFwUp;
extern const TResString resCptFwcxLabelComNo;
extern const TResString resCptFwcxLabelFirmPath;
extern const TResString resCptFwForm;
extern const TResString resCptFwUpTitle;
extern const TResString rescxLblAI1report;
extern const TResString rescxLblAI2report;
extern const TResString rescxlblAIE1ReportType;
extern const TResString rescxlblAIE2ReportType;
extern const TResString rescxlblAIV1ReportType;
extern const TResString rescxlblAIV2ReportType;
extern const TResString rescxLblDireport;
extern const TResString rescxLblDoreport;
extern const TResString rescxlblE1Change;
extern const TResString rescxlblE1control;
extern const TResString rescxlblE2Change;
extern const TResString rescxlblE2control;
extern const TResString rescxlblHighestTemp;
// "Hightest" is the spelling for E1, E2, V1 and V2, while the temperature key just above is
// spelled "Highest". Copying a line and swapping only the suffix therefore gives a name that is
// not declared.
extern const TResString rescxlblHightestE1;
extern const TResString rescxlblHightestE2;
extern const TResString rescxlblHightestV1;
extern const TResString rescxlblHightestV2;
extern const TResString rescxlblLowestE1;
extern const TResString rescxlblLowestE2;
extern const TResString rescxlblLowestTemp;
extern const TResString rescxlblLowestV1;
extern const TResString rescxlblLowestV2;
extern const TResString rescxlblTempChange;
extern const TResString rescxlblTempcontrol;
extern const TResString rescxLblTempreport;
extern const TResString rescxlblTempReportType;
extern const TResString rescxlblV1Change;
extern const TResString rescxlblV1control;
extern const TResString rescxlblV2Change;
extern const TResString rescxlblV2control;
extern const TResString resrbChangeReport;
extern const TResString resrbInRangeReport;
extern const TResString resrbOff;
extern const TResString resrbOn;
extern const TResString resrbOutRangeReport;
extern const TResString resrbRangeReport;
// These five count from 0, as resFrameInputItems does below, so the suffix equals a zero-based
// position: position 4 is the last one, resFrameConditionItems4.
extern const TResString resFrameConditionItems0;
extern const TResString resFrameConditionItems1;
extern const TResString resFrameConditionItems2;
extern const TResString resFrameConditionItems3;
extern const TResString resFrameConditionItems4;
// This group counts from 1 to 8, unlike the Items groups around it, so a zero-based position needs
// 1 added: position 0 belongs to resFrameInptButton1.
extern const TResString resFrameInptButton1;
extern const TResString resFrameInptButton2;
extern const TResString resFrameInptButton3;
extern const TResString resFrameInptButton4;
extern const TResString resFrameInptButton5;
extern const TResString resFrameInptButton6;
extern const TResString resFrameInptButton7;
extern const TResString resFrameInptButton8;
extern const TResString resFrameInputItems0;
extern const TResString resFrameInputItems1;
extern const TResString resFrameInputItems2;
extern const TResString resFrameInputItems3;
extern const TResString resFrameInputItems4;
// Counts from 1 as well, and ends at 3.
extern const TResString resFrameOutputaction1;
extern const TResString resFrameOutputaction2;
extern const TResString resFrameOutputaction3;
extern const TResString resBtnwebpage;
extern const TResString resCommError;
extern const TResString resFailure;
extern const TResString resGroupReport;
extern const TResString resParamArea;
extern const TResString resPlsWait;
extern const TResString resPointButton;
extern const TResString resPortIsOccupied;
extern const TResString resRepower;
extern const TResString resRstartReload;
extern const TResString resSelect;
extern const TResString resStart;
extern const TResString resSuccess;
extern const TResString restimerHint;
// A new key needs a definition and a place in ResStrings() besides its declaration. SaveToData and
// FillMissingTranslations walk that list, so a key absent from it would be missing from the saved
// English section and would not be filled in for a language that lacks it. Existing language files
// need no change, because the gap is filled when a language is selected.
extern const TResString resUpStep;
