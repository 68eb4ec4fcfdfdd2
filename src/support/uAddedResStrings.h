#pragma once

#include "uLanguageRes.h"

// Catalogue keys for texts the window shows that the original catalogue
// left without one: a few captions, the log messages the program words in
// Chinese, the firmware upgrade's log lines and why a profile is refused.
// They are registered with the others, so Language.ini lists and rewords
// them like the rest; the built-in Chinese translation gives them their
// Chinese wording.

// Captions.
extern const TResString resCptActionUartStop; // an older key, revived
extern const TResString resCptRefreshOn;
extern const TResString resCptRefreshOff;
extern const TResString resCptGridRegister;
extern const TResString resrbTimingReport;
extern const TResString resCptcxButtonQueryLogic; // an older key, revived

// Log messages.
extern const TResString resLogTimeout;
extern const TResString resLogDataError;
extern const TResString resLogBadInput;
extern const TResString resLogBadFormat;
extern const TResString resLogAddressRange;
extern const TResString resLogNotConnected;
extern const TResString resLogPortClosed;
extern const TResString resLogChooseDeviceFirst;
extern const TResString resLogChooseDevice;
extern const TResString resLogCrcHint1;
extern const TResString resLogCrcHint2;
extern const TResString resLogCrcHint3;
extern const TResString resLogChooseAction;
extern const TResString resLogTemperatureRange;
extern const TResString resLogVoltageRange;
extern const TResString resLogCurrentRange;
extern const TResString resLogError;
extern const TResString resLogConnected;

// Firmware upgrade log lines. %1, %2.. stand for values: fill them in with one
// QString::arg call, so that a value holding "%1" is not filled in again.
extern const TResString resFwNoFileChosen;
extern const TResString resFwCannotRead;
extern const TResString resFwFileEmpty;
extern const TResString resFwFileTooLarge;
extern const TResString resFwLoaded;
extern const TResString resFwNothingToSend;
extern const TResString resFwCancelled;
extern const TResString resFwBlockRefused;
extern const TResString resFwEndRefused;
extern const TResString resFwNoReceiver;
extern const TResString resFwPortClosed;
extern const TResString resFwNeverQuiet;
extern const TResString resFwWriteFailed;
extern const TResString resFwBlockNoAnswer;
extern const TResString resFwEndNoAnswer;
extern const TResString resFwBlockResent;
extern const TResString resFwEndResent;
extern const TResString resFwBootTimeout;
extern const TResString resFwSent;
extern const TResString resFwWindowClosed;

// Why a profile is refused, row by row.
extern const TResString resProfileOtherType;
extern const TResString resProfileNoSuchRow;
extern const TResString resProfilePerDevice;
extern const TResString resProfileRowNotInType;
extern const TResString resProfileValueCount;
extern const TResString resProfileTooLong;
extern const TResString resProfileRefused;
extern const TResString resRowEmptyOrLarge;
extern const TResString resRowNotNumber;
extern const TResString resRowNotIp;
extern const TResString resRowNotWritable;
