/*
 * Holds the built-in English interface texts as named constants and turns requests into a
 * translation or that English. A lookup by constant asks the installed source first and falls back
 * to the constant's own text. A lookup by name goes through a lower-case hash index to reach the
 * constant, then takes the same path. One pointer table feeds both the index and the public list,
 * so a constant absent from it can be shown but not found by name. The installed source is a
 * single borrowed pointer, so it must stay alive until it is replaced.
 */
#include "uLanguageRes.h"

#include "uAddedResStrings.h"

#include <QHash>

#include <mutex>

// The lookup name here is _Translator, not the identifier, so FindResString finds this entry under
// _Translator and returns null for resTranslator. The text describes the language set itself
// instead of labelling a control.
const TResString resTranslator{"_Translator", "English (Official translation)"};
// Each constant pairs a lookup name with its English text. A const object at namespace scope has
// internal linkage unless an extern declaration is visible first, so a new constant needs its
// declaration in an included header before other files can link to it.
const TResString resCptAb120MeterE1{"resCptAb120MeterE1", "electricity(mA)"};
const TResString resCptAb120MeterE2{"resCptAb120MeterE2", "electrcity(mA)"};
const TResString resCptAb120MeterV1{"resCptAb120MeterV1", "voltage(V)"};
const TResString resCptAb120MeterV2{"resCptAb120MeterV2", "voltage(V)"};
// The ℃ sign takes three bytes in UTF-8 (E2 84 83). BuiltInResStr decodes texts as UTF-8, so the
// compiler must emit these literals in that encoding or the sign comes out garbled.
const TResString resCptAbThermometer1{"resCptAbThermometer1", "temperature(℃)"};
const TResString resCptAbThermometer2{"resCptAbThermometer2", "temperature(℃)"};
const TResString resCptActionHideLog{"resCptActionHideLog", "Show Log"};
// The English is the same as in resCptcxLabelSearch, but the names differ, so a source can
// translate the action and the label with different words.
const TResString resCptActionSearch{"resCptActionSearch", "Search"};
const TResString resCptActionShowLog{"resCptActionShowLog", "Hide Log"};
const TResString resCptActionTab1{"resCptActionTab1", "Switch to IO Control"};
const TResString resCptActionTab2{"resCptActionTab2", "Switch to Parameter Config"};
const TResString resCptActionUartClose{"resCptActionUartClose", "Close Serial Port"};
const TResString resCptActionUartOpen{"resCptActionUartOpen", "Open Serial Port"};
const TResString resCptActionUartQuery{"resCptActionUartQuery", "Read Params"};
const TResString resCptActionUseTcp{"resCptActionUseTcp", "Operate via Network"};
const TResString resCptActionUseUart{"resCptActionUseUart", "Operate via Serial Port"};
const TResString resCptButtonLogicSet{"resCptButtonLogicSet", "Set"};
const TResString resCptcheckboxCondition{"resCptcheckboxCondition", "Condition Commands"};
const TResString resCptcomboSensorE{"resCptcomboSensorE", "Amperemeter"};
const TResString resCptcomboSensorV{"resCptcomboSensorV", "Voltmeter"};
const TResString resCptcxButtomPSend{"resCptcxButtomPSend", "Check and Send"};
const TResString resCptcxButtonClear{"resCptcxButtonClear", "Clear"};
const TResString resCptcxButtonClearSearch{"resCptcxButtonClearSearch", "Clear Search Records"};
const TResString resCptcxButtonClose{"resCptcxButtonClose", "Close"};
const TResString resCptcxButtonCloud{"resCptcxButtonCloud", "QEL Cloud"};
const TResString resCptcxButtonModbus{"resCptcxButtonModbus", "Modify Modbus Address"};
// The names ending in Reset, Restart and Restore stand for different operations with similar
// spellings. They share one type, so the compiler cannot catch one used in place of another.
const TResString resCptcxButtonReset{"resCptcxButtonReset", "Factory Reset"};
const TResString resCptcxButtonRestart{"resCptcxButtonRestart", "Restart"};
const TResString resCptcxButtonRestore{"resCptcxButtonRestore", "Restore Default Settings"};
const TResString resCptcxButtonSend{"resCptcxButtonSend", "Send"};
const TResString resCptcxButtonSet{"resCptcxButtonSet", "Set as Default"};
const TResString resCptcxButtonStartUp{"resCptcxButtonStartUp", "Start Up"};
const TResString resCptcxButtonSure{"resCptcxButtonSure", "Sure"};
const TResString resCptcxButtonTime{"resCptcxButtonTime", "Time Sync"};
const TResString resCptcxGroupBoxDevs{"resCptcxGroupBoxDevs", "Module Information"};
// The colon is part of this text, while resCptcxLabelDevAddr has none. The lookup adds no
// punctuation, so a translation has to carry the colon itself.
const TResString resCptcxLabelCloudID{"resCptcxLabelCloudID", "Cloud ID:"};
const TResString resCptcxLabelDevAddr{"resCptcxLabelDevAddr", "Device Address"};
const TResString resCptcxLabelDevId{"resCptcxLabelDevId", "Device"};
const TResString resCptcxLabelDevIp{"resCptcxLabelDevIp", "Device IP"};
const TResString resCptcxLabelDevMac{"resCptcxLabelDevMac", "Device MAC"};
const TResString resCptcxLabelDevName{"resCptcxLabelDevName", "Device Name:"};
const TResString resCptcxLabelDevType{"resCptcxLabelDevType", "Decvice Type:"};
const TResString resCptcxLabelKey{"resCptcxLabelKey", "Search Word"};
const TResString resCptcxLabelLoIp{"resCptcxLabelLoIp", "Local IP"};
const TResString resCptcxLabelMCUVerH{"resCptcxLabelMCUVerH", "MCU Hardware Version:"};
const TResString resCptcxLabelMCUVerS{"resCptcxLabelMCUVerS", "MCU Software Version:"};
const TResString resCptcxLabelPort{"resCptcxLabelPort", "Port"};
const TResString resCptcxLabelRefresh{"resCptcxLabelRefresh", "Auto Refresh"};
const TResString resCptcxLabelSearch{"resCptcxLabelSearch", "Search"};
const TResString resCptcxLabelSearchcount{"resCptcxLabelSearchcount", "Devices Found:"};
const TResString resCptcxLabelTCPSPort{"resCptcxLabelTCPSPort", "TCPS Port"};
// The voltage and temperature slopes each have an offset entry beside them, but the two
// electricity slopes have none. Code that walks the calibration texts cannot assume pairs.
const TResString resCptcxMultiCalibrationA1{"resCptcxMultiCalibrationA1",
                                            "electricity1 self-calibration  slope"};
const TResString resCptcxMultiCalibrationA2{"resCptcxMultiCalibrationA2",
                                            "electricity2 self-calibration  slope"};
const TResString resCptcxMultiCalibrationV1{"resCptcxMultiCalibrationV1",
                                            "voltage1 self-calibration  slope"};
// The bare word offset appears under three names, for voltage1, voltage2 and temperature. The text
// does not say which quantity it belongs to, so it makes sense only next to its slope entry.
const TResString resCptcxMultiCalibrationV1offset{"resCptcxMultiCalibrationV1offset", "offset"};
const TResString resCptcxMultiCalibrationV2{"resCptcxMultiCalibrationV2",
                                            "voltage2 self-calibration  slope"};
const TResString resCptcxMultiCalibrationV2offset{"resCptcxMultiCalibrationV2offset", "offset"};
const TResString resCptcxMultiDevName{"resCptcxMultiDevName", "Device Name"};
// The legend of choices is part of the label. A translation must keep each number with its
// meaning, here 1 for RTU, 2 for TCP and 3 for ASCII, because the lookup does not compare the text
// with the values in use.
const TResString resCptcxMultiProtocol{"resCptcxMultiProtocol",
                                       "tcps/udps Protocol(1.RTU 2.TCP 3.ASCII)"};
const TResString resCptcxMultiRowDebug{"resCptcxMultiRowDebug",
                                       "Debug Open Register(1.Close Debug 2.Open Debug)"};
const TResString resCptcxMultiTcpcIP{"resCptcxMultiTcpcIP", "tcpc Remote Address"};
// The range is plain text: 65535 is the highest port a 16-bit number can express. Changing a limit
// in code does not change this label.
const TResString resCptcxMultiTcpcPort{"resCptcxMultiTcpcPort", "tcpc Remote Port(1-65535)"};
const TResString resCptcxMultiTcpMonitor{"resCptcxMultiTcpMonitor",
                                         "tcps/udps Listening Port(1-65535)"};
const TResString resCptcxMultiTemperatureCalibrate{"resCptcxMultiTemperatureCalibrate",
                                                   "temperature self-calibration  slope"};
const TResString resCptcxMultiTemperatureoffset{"resCptcxMultiTemperatureoffset", "offset"};
const TResString resCptcxMuti485B{"resCptcxMuti485B", "RS485 Baud Rate"};
const TResString resCptcxMuti485Byte{"resCptcxMuti485Byte", "Data Bits"};
const TResString resCptcxMuti485Mode{"resCptcxMuti485Mode", "Rs485 Mode(1.master 2.slave)"};
const TResString resCptcxMuti485P{"resCptcxMuti485P", "Parity"};
const TResString resCptcxMuti485Stop{"resCptcxMuti485Stop", "Stop Bits"};
// The range 1-253 is written out here and again in resLogAddressRange, so a changed limit means
// editing both texts and their translations.
const TResString resCptcxMutiModbusAddr{"resCptcxMutiModbusAddr", "Master/Slave Address(1-253)"};
const TResString resCptcxMutiWorkmode{"resCptcxMutiWorkmode",
                                      "Work Mode Register(1.MODBUS Mode 2.Firmware Upgrade)"};
const TResString resCptcxSepaSetSearchParam{"resCptcxSepaSetSearchParam", "Search Settings"};
const TResString resCptdxBarComboBaud{"resCptdxBarComboBaud", "Baud Rate"};
const TResString resCptdxBarComboByteSize{"resCptdxBarComboByteSize", "Data Bits"};
const TResString resCptdxBarComboFC{"resCptdxBarComboFC", "Flow Control"};
const TResString resCptdxBarComboParity{"resCptdxBarComboParity", "Parity"};
const TResString resCptdxBarComboStopBits{"resCptdxBarComboStopBits", "Stop Bits"};
const TResString resCptdxBarLargeButtonLang{"resCptdxBarLargeButtonLang", "Language"};
const TResString resCptdxComboComm{"resCptdxComboComm", "Serial Port"};
const TResString resCptdxLargeBtnSelect{"resCptdxLargeBtnSelect", "Select Production Type"};
const TResString resCptFrmSelect{"resCptFrmSelect", "Select Production Type"};
const TResString resCptGridCalibration{"resCptGridCalibration", "Calibration"};
const TResString resCptGridMore{"resCptGridMore", "More"};
const TResString resCptGroupboxCondition{"resCptGroupboxCondition", "Condition Commands"};
const TResString resCptlabelCondition{"resCptlabelCondition", "Condition"};
const TResString resCptlabelInput{"resCptlabelInput", "Input Register"};
const TResString resCptlabelNo{"resCptlabelNo", "Enable"};
const TResString resCptLabelSelect{"resCptLabelSelect", "Production Type"};
const TResString resCptLabelTransducer{"resCptLabelTransducer", "Transducer"};
const TResString resCptLvDevIP{"resCptLvDevIP", "IP Address"};
const TResString resCptLvDevMAC{"resCptLvDevMAC", "MAC Address"};
const TResString resCptLvDevName{"resCptLvDevName", "Device Name"};
const TResString resCptLvDevVer{"resCptLvDevVer", "Firmware Version"};
const TResString resCptMultiAPNAddr{"resCptMultiAPNAddr", "APN Address"};
const TResString resCptMultiAPNcode{"resCptMultiAPNcode", "APN Password"};
const TResString resCptMultiAPNuser{"resCptMultiAPNuser", "APN User Name"};
// This legend and resCptMultiIdentityIMEI differ only in choice 2, MAC here and IMEI there. The
// lookup knows nothing of device types, so the caller has to pick the constant that fits.
const TResString resCptMultiIdentity{"resCptMultiIdentity",
                                     "Identity packet(1.QEL Cloud 2.MAC 3.self-defining 4.close)"};
const TResString resCptMultiIdentityIMEI{
    "resCptMultiIdentityIMEI", "Identity packet(1.QEL Cloud 2.IMEI 3.self-defining 4.close)"};
// The compiler joins adjacent literals with nothing between them. The space before the closing
// quote is what keeps "first" and "time" apart.
const TResString resCptMultiRegistersend{"resCptMultiRegistersend",
                                         "Send mode of identity packet(1.Connected for the first "
                                         "time 2.Send data every time 3.Both send)"};
const TResString resCptMultiRegisterUser{"resCptMultiRegisterUser",
                                         "Self-defining identity packet"};
const TResString resCptMultiRelayMode{
    "resCptMultiRelayMode",
    "Hold mode of relay(1.Hode 2.Hode after reset and don't hold after repower 3.Don't hold.)"};
const TResString resCptOutput{"resCptOutput", "Output Register"};
const TResString resCptOutputaction{"resCptOutputaction", "Output Action"};
const TResString resCptReserved{"resCptReserved", "Reserved"};
const TResString resCptSetUartParam{"resCptSetUartParam", "Serial Port Settings"};
// The caption lists three units at once and does not say which one applies. That depends on the
// quantity being compared, such as those named by resFrameInputItems0 to resFrameInputItems4.
const TResString resCptThreshold{"resCptThreshold", "Threshold(V/mA/℃)"};
const TResString resCptCloudCurrentvalue{"resCptCloudCurrentvalue", "Current value"};
const TResString resCptCloudDevId{"resCptCloudDevId", "Device Id:"};
const TResString resCptCloudDevName{"resCptCloudDevName", "Device Name:"};
const TResString resCptCloudGroup2{"resCptCloudGroup2", "Device List"};
const TResString resCptCloudGroup3{"resCptCloudGroup3", "Parameters"};
const TResString resCptCloudPointId{"resCptCloudPointId", "Node Id"};
const TResString resCptCloudPointName{"resCptCloudPointName", "Node name"};
const TResString resCptCloudSlaveName{"resCptCloudSlaveName", "Slave Name"};
const TResString resCptcxButtonEnter{"resCptcxButtonEnter", "register"};
// The trailing space belongs to the text, as it does in resCptcxButtonPrevious. Nothing here trims
// it, so a comparison of the built-in text with plain "Next" fails.
const TResString resCptcxButtonNext{"resCptcxButtonNext", "Next "};
const TResString resCptcxButtonPrevious{"resCptcxButtonPrevious", "Previous "};
const TResString resCptcxLabelNo{"resCptcxLabelNo", "Page"};
const TResString resCptcxlabelPage{"resCptcxlabelPage", ""};
const TResString resCptcxListView1{"resCptcxListView1", "status"};
const TResString resCptcxListView2{"resCptcxListView2", "Device Name"};
const TResString resCptcxListView3{"resCptcxListView3", "Device ID"};
const TResString resCptFormCloud{"resCptFormCloud", "QEL Cloud"};
const TResString resCptLabEdtPassWord{"resCptLabEdtPassWord", "Password"};
const TResString resCptLabEdtUserName{"resCptLabEdtUserName", "User Name"};
const TResString resCptFwcxButtonFwUp{"resCptFwcxButtonFwUp", "Start Update"};
const TResString resCptFwcxLabelComNo{"resCptFwcxLabelComNo", "Serial Port:"};
const TResString resCptFwcxLabelFirmPath{"resCptFwcxLabelFirmPath", "FW path:"};
const TResString resCptFwForm{"resCptFwForm", "FW Update"};
const TResString resCptFwUpTitle{"resCptFwUpTitle", "FW Update"};
// In this name AI1 goes with electricity, and in the next one AI2 goes with voltage. The digit
// therefore does not select electricity1 or electricity2, as it does in rescxlblE1Change and
// rescxlblE2Change.
const TResString rescxLblAI1report{"rescxLblAI1report", "electricity enable initiative reporting"};
const TResString rescxLblAI2report{"rescxLblAI2report", "voltage enable initiative reporting"};
const TResString rescxlblAIE1ReportType{"rescxlblAIE1ReportType", "type of electricity1 report"};
const TResString rescxlblAIE2ReportType{"rescxlblAIE2ReportType", "type of electricity2 report"};
const TResString rescxlblAIV1ReportType{"rescxlblAIV1ReportType", "type of voltage1 report"};
const TResString rescxlblAIV2ReportType{"rescxlblAIV2ReportType", "type of voltage2 report"};
const TResString rescxLblDireport{"rescxLblDireport", "DI enable initiative reporting"};
const TResString rescxLblDoreport{"rescxLblDoreport", "DO enable initiative reporting"};
const TResString rescxlblE1Change{"rescxlblE1Change", "variation of electricity1(mA)"};
const TResString rescxlblE1control{"rescxlblE1control", "electricity1 reporting trigger condition"};
const TResString rescxlblE2Change{"rescxlblE2Change", "variation of electricity2(mA)"};
const TResString rescxlblE2control{"rescxlblE2control", "electricity2 reporting trigger condition"};
const TResString rescxlblHighestTemp{"rescxlblHighestTemp", "highest temperature(℃)"};
const TResString rescxlblHightestE1{"rescxlblHightestE1", "highest electricity1(mA)"};
const TResString rescxlblHightestE2{"rescxlblHightestE2", "highest electricity2(mA)"};
const TResString rescxlblHightestV1{"rescxlblHightestV1", "highest voltage1(V)"};
const TResString rescxlblHightestV2{"rescxlblHightestV2", "highest voltage2(V)"};
const TResString rescxlblLowestE1{"rescxlblLowestE1", "lowest electricity1(mA)"};
const TResString rescxlblLowestE2{"rescxlblLowestE2", "lowest electricity2(mA)"};
const TResString rescxlblLowestTemp{"rescxlblLowestTemp", "lowest temperature(℃)"};
const TResString rescxlblLowestV1{"rescxlblLowestV1", "lowest voltage1(V)"};
const TResString rescxlblLowestV2{"rescxlblLowestV2", "lowest voltage2(V)"};
const TResString rescxlblTempChange{"rescxlblTempChange", "variation of temperature(℃)"};
const TResString rescxlblTempcontrol{"rescxlblTempcontrol",
                                     "temperature reporting trigger condition"};
const TResString rescxLblTempreport{"rescxLblTempreport",
                                    "temperature enable initiative reporting"};
const TResString rescxlblTempReportType{"rescxlblTempReportType", "type of temperature report"};
const TResString rescxlblV1Change{"rescxlblV1Change", "variation of voltage1(V)"};
const TResString rescxlblV1control{"rescxlblV1control", "voltage1 reporting trigger condition"};
const TResString rescxlblV2Change{"rescxlblV2Change", "variation of voltage2(V)"};
const TResString rescxlblV2control{"rescxlblV2control", "voltage2 reporting trigger condition"};
const TResString resrbChangeReport{"resrbChangeReport", "variation reporting"};
const TResString resrbInRangeReport{"resrbInRangeReport", "report within the range"};
const TResString resrbOff{"resrbOff", "off"};
const TResString resrbOn{"resrbOn", "on"};
const TResString resrbOutRangeReport{"resrbOutRangeReport", "report out of range"};
const TResString resrbRangeReport{"resrbRangeReport", "range reporting"};
// The digits in these names count from 0, while the resFrameInptButton and resFrameOutputaction
// names count from 1. Code that builds a name from a zero-based index must add 1 for those two
// groups: index 0 means resFrameConditionItems0 but resFrameInptButton1. A number past the end
// gives a null string from GetResStr, not an error.
const TResString resFrameConditionItems0{"resFrameConditionItems0",
                                         "Forward direction output follow"};
const TResString resFrameConditionItems1{"resFrameConditionItems1",
                                         "Backward direction output follow"};
const TResString resFrameConditionItems2{"resFrameConditionItems2",
                                         "Greater than or equal to the threshold action"};
const TResString resFrameConditionItems3{"resFrameConditionItems3",
                                         "Less than or equal to threshold action"};
const TResString resFrameConditionItems4{"resFrameConditionItems4", "Button Control"};
const TResString resFrameInptButton1{"resFrameInptButton1", "Button1"};
const TResString resFrameInptButton2{"resFrameInptButton2", "Button2"};
const TResString resFrameInptButton3{"resFrameInptButton3", "Button3"};
const TResString resFrameInptButton4{"resFrameInptButton4", "Button4"};
const TResString resFrameInptButton5{"resFrameInptButton5", "Button5"};
const TResString resFrameInptButton6{"resFrameInptButton6", "Button6"};
const TResString resFrameInptButton7{"resFrameInptButton7", "Button7"};
const TResString resFrameInptButton8{"resFrameInptButton8", "Button8"};
// The order is temperature, voltage1, voltage2, electricity1, electricity2, so digit 3 means
// electricity1. A caller that uses the digit as a list index depends on this order, and a new item
// belongs at the end.
const TResString resFrameInputItems0{"resFrameInputItems0", "temperature"};
const TResString resFrameInputItems1{"resFrameInputItems1", "voltage1"};
const TResString resFrameInputItems2{"resFrameInputItems2", "voltage2"};
const TResString resFrameInputItems3{"resFrameInputItems3", "electricity1"};
const TResString resFrameInputItems4{"resFrameInputItems4", "electricity2"};
const TResString resFrameOutputaction1{"resFrameOutputaction1", "Disconnect"};
// "Close" stands here beside Disconnect and Reversal as an output action, while
// resCptcxButtonClose uses the same word on a button. Many languages need two different words,
// which the separate names allow.
const TResString resFrameOutputaction2{"resFrameOutputaction2", "Close"};
const TResString resFrameOutputaction3{"resFrameOutputaction3", "Reversal"};
const TResString resBtnwebpage{"resBtnwebpage", "built-in webpage"};
const TResString resCommError{"resCommError", "Serial port open failed"};
const TResString resFailure{"resFailure", "failure"};
const TResString resGroupReport{"resGroupReport", "Initiative Reporting Params"};
const TResString resParamArea{"resParamArea", "Params"};
const TResString resPlsWait{"resPlsWait", "Please wait patiently..."};
// The step numbers are typed into the texts: resSelect is 1, this is 2 and resRstartReload is 3.
// The order of definition is not the step order, so a screen that lists the steps must pick them
// by name. The bracketed [Start Update] repeats the caption in resCptFwcxButtonFwUp, so a
// translation should word both alike.
const TResString resPointButton{"resPointButton", "2.Push [Start Update] button"};
const TResString resPortIsOccupied{"resPortIsOccupied", "Port Is Occupied"};
const TResString resRepower{"resRepower", "Please repower"};
const TResString resRstartReload{"resRstartReload", "3.Push [Reload] and repower"};
const TResString resSelect{"resSelect", "1.Select serial port and FW path"};
const TResString resStart{"resStart", "Not Start"};
const TResString resSuccess{"resSuccess", "Update success and repower"};
const TResString restimerHint{"restimerHint", "Please push [Reload] and repower"};
const TResString resUpStep{"resUpStep", "[Update Step]"};

const TResString resCptActionUartStop{"resCptActionUartStop", "Stop"};
// These two repeat the English of resrbOn and resrbOff under their own names, so rewording one
// pair leaves the other as it was.
const TResString resCptRefreshOn{"resCptRefreshOn", "on"};
const TResString resCptRefreshOff{"resCptRefreshOff", "off"};
const TResString resCptGridRegister{"resCptGridRegister", "Identity Packet"};
const TResString resrbTimingReport{"resrbTimingReport", "timed reporting"};
const TResString resCptcxButtonQueryLogic{"resCptcxButtonQueryLogic", "Query Logic Commands"};

// The text ends in a space that the lookup keeps, so a value appended directly after it stands
// apart without another separator.
const TResString resLogTimeout{"resLogTimeout", "Data timeout "};
const TResString resLogDataError{"resLogDataError", "Data error"};
const TResString resLogBadInput{"resLogBadInput", "The characters entered are not valid!"};
const TResString resLogBadFormat{"resLogBadFormat", "Wrong data format, please enter it again!"};
const TResString resLogAddressRange{"resLogAddressRange",
                                    "The number entered is out of range (1-253)!"};
const TResString resLogNotConnected{"resLogNotConnected",
                                    "Device not connected, please search for devices first"};
const TResString resLogPortClosed{"resLogPortClosed", "Serial port not open"};
const TResString resLogChooseDeviceFirst{"resLogChooseDeviceFirst",
                                         "Please choose the device ID first"};
const TResString resLogChooseDevice{"resLogChooseDevice", "Please choose the device ID"};
// The three hints form one sentence and make sense only when shown in the order 1, 2, 3. A
// translation has to spread its sentence over the same three entries, because each is looked up
// separately.
const TResString resLogCrcHint1{"resLogCrcHint1",
                                "Type the string whose CRC16 is to be computed into the input box,"};
const TResString resLogCrcHint2{"resLogCrcHint2",
                                "then choose whether to send it with the check added, to send the "
                                "modbus"};
const TResString resLogCrcHint3{"resLogCrcHint3", "command and get its answer"};
const TResString resLogChooseAction{"resLogChooseAction", "Please choose the output action first"};
// This message and the next two carry their limits as plain text: -100 to 200, 0 to 10 V and 0 to
// 20 mA. They take no arguments, so a change to an input check must be matched here and in the
// translations.
const TResString resLogTemperatureRange{"resLogTemperatureRange",
                                        "Temperature range is -100~200, please enter it again"};
const TResString resLogVoltageRange{"resLogVoltageRange",
                                    "Voltage range is 0~10V, please enter it again"};
const TResString resLogCurrentRange{"resLogCurrentRange",
                                    "Current range is 0~20mA, please enter it again"};
// There is no space after the colon, here or in resLogConnected, unlike the end of resLogTimeout.
// A caller that appends a detail must supply the gap.
const TResString resLogError{"resLogError", "Error:"};
const TResString resLogConnected{"resLogConnected", "Connected:"};

const TResString resFwNoFileChosen{"resFwNoFileChosen", "No firmware file chosen"};
// The markers %1 and %2 follow QString::arg, and the lookup returns them unfilled. Fill them after
// GetResStr, since a translation may put them in another order. With chained arg calls, a file
// name that itself contains %2 would take the second value; passing both strings to one arg call
// replaces them in a single pass.
const TResString resFwCannotRead{"resFwCannotRead", "Cannot read the firmware file %1: %2"};
const TResString resFwFileEmpty{"resFwFileEmpty", "The firmware file %1 is empty"};
// 8 MiB is 8 x 1024 x 1024 = 8388608 bytes. Only the file name is a marker; the limit is fixed
// text and does not follow a changed size check.
const TResString resFwFileTooLarge{"resFwFileTooLarge",
                                   "The firmware file %1 is larger than 8 MiB"};
// With app.bin, 2048 and 16 this reads "app.bin: 2048 bytes, 16 blocks". A translation must keep
// all three markers, or a value is lost from the message.
const TResString resFwLoaded{"resFwLoaded", "%1: %2 bytes, %3 blocks"};
const TResString resFwNothingToSend{"resFwNothingToSend", "No firmware to send"};
const TResString resFwCancelled{"resFwCancelled", "The controller cancelled the transfer"};
// The block number comes first and the count of refusals second: 12 and 10 give "Block 12 refused
// 10 times". Swapped arguments would still read as a sensible sentence, so the mistake is easy to
// miss.
const TResString resFwBlockRefused{"resFwBlockRefused", "Block %1 refused %2 times"};
const TResString resFwEndRefused{"resFwEndRefused", "End of transfer refused %1 times"};
// This text is for a line that does carry bytes, none of them an answer. resFwBlockNoAnswer and
// resFwEndNoAnswer are worded for an answer that never came.
const TResString resFwNoReceiver{"resFwNoReceiver",
                                 "%1 bytes on the line answer nothing: no XModem receiver there"};
const TResString resFwPortClosed{"resFwPortClosed", "The serial port is closed"};
const TResString resFwNeverQuiet{"resFwNeverQuiet",
                                 "The line never fell silent for the end of transfer"};
const TResString resFwWriteFailed{"resFwWriteFailed", "Writing to the serial port failed"};
// This reports the failure after the stated number of tries. resFwBlockResent is the interim
// message, for one unanswered try that is followed by another.
const TResString resFwBlockNoAnswer{"resFwBlockNoAnswer", "No answer to block %1 after %2 tries"};
const TResString resFwEndNoAnswer{"resFwEndNoAnswer",
                                  "No answer to the end of transfer after %1 tries"};
// The units are typed into the texts. Waits are in milliseconds here and in resFwEndResent, but in
// seconds in resFwBootTimeout, so a wait of 3000 ms is passed as 3000 here and as 3 there.
const TResString resFwBlockResent{"resFwBlockResent",
                                  "No answer to block %1 within %2 ms, sent again"};
const TResString resFwEndResent{"resFwEndResent",
                                "No answer to the end of transfer within %1 ms, sent again"};
const TResString resFwBootTimeout{"resFwBootTimeout",
                                  "The boot loader did not start the transfer within %1 s"};
// The wording claims that both the blocks and the end of transfer were acknowledged, so it is true
// only once the last acknowledgement has come in, not when the last block has been sent.
const TResString resFwSent{"resFwSent",
                           "Firmware sent: %1 blocks acknowledged, end of transfer acknowledged"};
const TResString resFwWindowClosed{"resFwWindowClosed", "Stopped: the upgrade window was closed"};

// Both markers hold a type, the profile's first and the controllers' second. Swapping them would
// blame the wrong side without any visible error.
const TResString resProfileOtherType{"resProfileOtherType",
                                     "the profile is for type %1, the controllers are type %2"};
const TResString resProfileNoSuchRow{"resProfileNoSuchRow", "%1: no such row"};
const TResString resProfilePerDevice{
    "resProfilePerDevice", "%1: the slave address is set per controller, never by a profile"};
const TResString resProfileRowNotInType{"resProfileRowNotInType",
                                        "%1: type %2 has no such row (with these sensors)"};
// The second marker is the number of values the row takes and the third the number supplied. A
// one-value row given two reads "Port: takes 1 value(s), the profile gives 2".
const TResString resProfileValueCount{"resProfileValueCount",
                                      "%1: takes %2 value(s), the profile gives %3"};
// The second marker is the value itself and the third the length limit, so the limit can change
// without a new text.
const TResString resProfileTooLong{"resProfileTooLong",
                                   "%1: value %2 is longer than %3 characters"};
// The second marker is a reason in brackets. The resRow texts are lower-case fragments that fit
// there: resRowNotNumber gives "Port: refused (not a number)". The reason has to be looked up on
// its own first, because filling a marker inserts the text as it is given.
const TResString resProfileRefused{"resProfileRefused", "%1: refused (%2)"};
// One text serves two cases, no input and too large a number. 65535 is the largest unsigned 16-bit
// value (2^16 - 1), so 65536 is the first number it describes as too large.
const TResString resRowEmptyOrLarge{"resRowEmptyOrLarge", "empty or above 65535"};
const TResString resRowNotNumber{"resRowNotNumber", "not a number"};
const TResString resRowNotIp{"resRowNotIp", "not an IP address of four parts"};
const TResString resRowNotWritable{"resRowNotWritable", "not a writable row"};

namespace {

// Lists constants by address for the name index and for ResStrings(). A constant left out still
// works through GetResStr(const TResString &), but FindResString returns null for it and code that
// walks ResStrings() misses it. The array size follows from the entries, so a new constant needs
// just its own line here and no count to update.
const TResString *const Catalogue[] = {
    &resTranslator,
    &resCptAb120MeterE1,
    &resCptAb120MeterE2,
    &resCptAb120MeterV1,
    &resCptAb120MeterV2,
    &resCptAbThermometer1,
    &resCptAbThermometer2,
    &resCptActionHideLog,
    &resCptActionSearch,
    &resCptActionShowLog,
    &resCptActionTab1,
    &resCptActionTab2,
    &resCptActionUartClose,
    &resCptActionUartOpen,
    &resCptActionUartQuery,
    &resCptActionUseTcp,
    &resCptActionUseUart,
    &resCptButtonLogicSet,
    &resCptcheckboxCondition,
    &resCptcomboSensorE,
    &resCptcomboSensorV,
    &resCptcxButtomPSend,
    &resCptcxButtonClear,
    &resCptcxButtonClearSearch,
    &resCptcxButtonClose,
    &resCptcxButtonCloud,
    &resCptcxButtonModbus,
    &resCptcxButtonReset,
    &resCptcxButtonRestart,
    &resCptcxButtonRestore,
    &resCptcxButtonSend,
    &resCptcxButtonSet,
    &resCptcxButtonStartUp,
    &resCptcxButtonSure,
    &resCptcxButtonTime,
    &resCptcxGroupBoxDevs,
    &resCptcxLabelCloudID,
    &resCptcxLabelDevAddr,
    &resCptcxLabelDevId,
    &resCptcxLabelDevIp,
    &resCptcxLabelDevMac,
    &resCptcxLabelDevName,
    &resCptcxLabelDevType,
    &resCptcxLabelKey,
    &resCptcxLabelLoIp,
    &resCptcxLabelMCUVerH,
    &resCptcxLabelMCUVerS,
    &resCptcxLabelPort,
    &resCptcxLabelRefresh,
    &resCptcxLabelSearch,
    &resCptcxLabelSearchcount,
    &resCptcxLabelTCPSPort,
    &resCptcxMultiCalibrationA1,
    &resCptcxMultiCalibrationA2,
    &resCptcxMultiCalibrationV1,
    &resCptcxMultiCalibrationV1offset,
    &resCptcxMultiCalibrationV2,
    &resCptcxMultiCalibrationV2offset,
    &resCptcxMultiDevName,
    &resCptcxMultiProtocol,
    &resCptcxMultiRowDebug,
    &resCptcxMultiTcpcIP,
    &resCptcxMultiTcpcPort,
    &resCptcxMultiTcpMonitor,
    &resCptcxMultiTemperatureCalibrate,
    &resCptcxMultiTemperatureoffset,
    &resCptcxMuti485B,
    &resCptcxMuti485Byte,
    &resCptcxMuti485Mode,
    &resCptcxMuti485P,
    &resCptcxMuti485Stop,
    &resCptcxMutiModbusAddr,
    &resCptcxMutiWorkmode,
    &resCptcxSepaSetSearchParam,
    &resCptdxBarComboBaud,
    &resCptdxBarComboByteSize,
    &resCptdxBarComboFC,
    &resCptdxBarComboParity,
    &resCptdxBarComboStopBits,
    &resCptdxBarLargeButtonLang,
    &resCptdxComboComm,
    &resCptdxLargeBtnSelect,
    &resCptFrmSelect,
    &resCptGridCalibration,
    &resCptGridMore,
    &resCptGroupboxCondition,
    &resCptlabelCondition,
    &resCptlabelInput,
    &resCptlabelNo,
    &resCptLabelSelect,
    &resCptLabelTransducer,
    &resCptLvDevIP,
    &resCptLvDevMAC,
    &resCptLvDevName,
    &resCptLvDevVer,
    &resCptMultiAPNAddr,
    &resCptMultiAPNcode,
    &resCptMultiAPNuser,
    &resCptMultiIdentity,
    &resCptMultiIdentityIMEI,
    &resCptMultiRegistersend,
    &resCptMultiRegisterUser,
    &resCptMultiRelayMode,
    &resCptOutput,
    &resCptOutputaction,
    &resCptReserved,
    &resCptSetUartParam,
    &resCptThreshold,
    &resCptCloudCurrentvalue,
    &resCptCloudDevId,
    &resCptCloudDevName,
    &resCptCloudGroup2,
    &resCptCloudGroup3,
    &resCptCloudPointId,
    &resCptCloudPointName,
    &resCptCloudSlaveName,
    &resCptcxButtonEnter,
    &resCptcxButtonNext,
    &resCptcxButtonPrevious,
    &resCptcxLabelNo,
    &resCptcxlabelPage,
    &resCptcxListView1,
    &resCptcxListView2,
    &resCptcxListView3,
    &resCptFormCloud,
    &resCptLabEdtPassWord,
    &resCptLabEdtUserName,
    &resCptFwcxButtonFwUp,
    &resCptFwcxLabelComNo,
    &resCptFwcxLabelFirmPath,
    &resCptFwForm,
    &resCptFwUpTitle,
    &rescxLblAI1report,
    &rescxLblAI2report,
    &rescxlblAIE1ReportType,
    &rescxlblAIE2ReportType,
    &rescxlblAIV1ReportType,
    &rescxlblAIV2ReportType,
    &rescxLblDireport,
    &rescxLblDoreport,
    &rescxlblE1Change,
    &rescxlblE1control,
    &rescxlblE2Change,
    &rescxlblE2control,
    &rescxlblHighestTemp,
    &rescxlblHightestE1,
    &rescxlblHightestE2,
    &rescxlblHightestV1,
    &rescxlblHightestV2,
    &rescxlblLowestE1,
    &rescxlblLowestE2,
    &rescxlblLowestTemp,
    &rescxlblLowestV1,
    &rescxlblLowestV2,
    &rescxlblTempChange,
    &rescxlblTempcontrol,
    &rescxLblTempreport,
    &rescxlblTempReportType,
    &rescxlblV1Change,
    &rescxlblV1control,
    &rescxlblV2Change,
    &rescxlblV2control,
    &resrbChangeReport,
    &resrbInRangeReport,
    &resrbOff,
    &resrbOn,
    &resrbOutRangeReport,
    &resrbRangeReport,
    &resFrameConditionItems0,
    &resFrameConditionItems1,
    &resFrameConditionItems2,
    &resFrameConditionItems3,
    &resFrameConditionItems4,
    &resFrameInptButton1,
    &resFrameInptButton2,
    &resFrameInptButton3,
    &resFrameInptButton4,
    &resFrameInptButton5,
    &resFrameInptButton6,
    &resFrameInptButton7,
    &resFrameInptButton8,
    &resFrameInputItems0,
    &resFrameInputItems1,
    &resFrameInputItems2,
    &resFrameInputItems3,
    &resFrameInputItems4,
    &resFrameOutputaction1,
    &resFrameOutputaction2,
    &resFrameOutputaction3,
    &resBtnwebpage,
    &resCommError,
    &resFailure,
    &resGroupReport,
    &resParamArea,
    &resPlsWait,
    &resPointButton,
    &resPortIsOccupied,
    &resRepower,
    &resRstartReload,
    &resSelect,
    &resStart,
    &resSuccess,
    &restimerHint,
    &resUpStep,
    // Added to the original catalogue.
    &resCptActionUartStop,
    &resCptRefreshOn,
    &resCptRefreshOff,
    &resCptGridRegister,
    &resrbTimingReport,
    &resCptcxButtonQueryLogic,
    &resLogTimeout,
    &resLogDataError,
    &resLogBadInput,
    &resLogBadFormat,
    &resLogAddressRange,
    &resLogNotConnected,
    &resLogPortClosed,
    &resLogChooseDeviceFirst,
    &resLogChooseDevice,
    &resLogCrcHint1,
    &resLogCrcHint2,
    &resLogCrcHint3,
    &resLogChooseAction,
    &resLogTemperatureRange,
    &resLogVoltageRange,
    &resLogCurrentRange,
    &resLogError,
    &resLogConnected,
    &resFwNoFileChosen,
    &resFwCannotRead,
    &resFwFileEmpty,
    &resFwFileTooLarge,
    &resFwLoaded,
    &resFwNothingToSend,
    &resFwCancelled,
    &resFwBlockRefused,
    &resFwEndRefused,
    &resFwNoReceiver,
    &resFwPortClosed,
    &resFwNeverQuiet,
    &resFwWriteFailed,
    &resFwBlockNoAnswer,
    &resFwEndNoAnswer,
    &resFwBlockResent,
    &resFwEndResent,
    &resFwBootTimeout,
    &resFwSent,
    &resFwWindowClosed,
    &resProfileOtherType,
    &resProfileNoSuchRow,
    &resProfilePerDevice,
    &resProfileRowNotInType,
    &resProfileValueCount,
    &resProfileTooLong,
    &resProfileRefused,
    &resRowEmptyOrLarge,
    &resRowNotNumber,
    &resRowNotIp,
    &resRowNotWritable,
};

// The installed translation source, not owned, and null while the built-in English is in use. It
// is a plain variable without a lock, so callers must keep a change of source from overlapping
// with lookups on other threads.
const TResStringSource *CurrentSource = nullptr;

// Maps lower-cased names to constants. The map is built on the first call and only read
// afterwards; C++ runs the initialiser of a local static once, even when several threads arrive
// together. The stored pointers refer to namespace-scope constants, so they do not dangle while
// the program runs.
const QHash<QString, const TResString *> &CatalogueByName()
{
    static const QHash<QString, const TResString *> Index = [] {
        QHash<QString, const TResString *> H;
        // The key is the lower-cased name, so resFwSent is stored as "resfwsent". Names must
        // therefore differ by more than case: QHash::insert replaces the value of an existing key,
        // and the entry later in Catalogue would win.
        for (const TResString *R : Catalogue)
            H.insert(QString::fromLatin1(R->Name).toLower(), R);
        return H;
    }();
    return Index;
}

} // namespace

// Gives the constants in Catalogue order, for code that has to visit the whole list. The vector is
// filled on the first call and the reference stays valid afterwards. The entries hold the English
// texts whatever source is installed; pass them to GetResStr to get translations.
const std::vector<const TResString *> &ResStrings()
{
    static const std::vector<const TResString *> All(std::begin(Catalogue), std::end(Catalogue));
    return All;
}

// Ignores case by lower-casing the name just as the index keys were: RESFWSENT and resFwSent both
// become "resfwsent". QString::toLower does not depend on the user's locale, so the match also
// holds under Turkish settings. Spaces are not trimmed, and an unknown name gives null, which the
// caller must check.
const TResString *FindResString(QStringView Name)
{
    return CatalogueByName().value(Name.toString().toLower(), nullptr);
}

// Bypasses CurrentSource, so the result is English in any language setting. Text is decoded as
// UTF-8 because of characters such as ℃, while names go through Latin-1.
QString BuiltInResStr(const TResString &Key)
{
    return QString::fromUtf8(Key.Text);
}

QString GetResStr(const TResString &Key)
{
    QString Text;
    // Text counts only when FindTranslation returns true, and it is then returned as it stands,
    // even if empty. After false, anything left in it is ignored and the English is used, so an
    // incomplete translation shows English for the gaps.
    if (CurrentSource && CurrentSource->FindTranslation(Key, &Text))
        return Text;
    return BuiltInResStr(Key);
}

QString GetResStr(QStringView Name)
{
    // The name is resolved to its constant first, and the other overload then applies the
    // translation and the English fallback. An unknown name gives a null QString, so a misspelt
    // name shows up as blank text, not as an error.
    const TResString *Key = FindResString(Name);
    return Key ? GetResStr(*Key) : QString();
}

// Stores just the address, and null switches back to the built-in English. The caller keeps
// ownership and must install another source or null before destroying this one. Strings fetched
// earlier do not change, so texts already on screen have to be looked up again after a switch.
void SetResStringSource(const TResStringSource *Source)
{
    CurrentSource = Source;
}

// Null means that lookups use the built-in English. The pointer is borrowed, and a caller can keep
// it to put the same source back after a temporary change.
const TResStringSource *ResStringSource()
{
    return CurrentSource;
}

QString BuiltInTranslationPath()
{
    // The ":/" prefix refers to Qt's resource system, not to the disk. The path can be opened only
    // once the resource data that holds it is registered.
    return QStringLiteral(":/lang/builtin.ini");
}

// Q_INIT_RESOURCE must be used outside any namespace.
void InitLanguageResources()
{
    static std::once_flag Once;
    // Q_INIT_RESOURCE registers the data compiled from resources.qrc. The explicit call matters
    // when that data sits in a static library, where the linker may otherwise drop its
    // registration code. call_once makes repeated calls harmless, and a thread that arrives during
    // the first call waits until registration is done.
    std::call_once(Once, [] { Q_INIT_RESOURCE(resources); });
}
