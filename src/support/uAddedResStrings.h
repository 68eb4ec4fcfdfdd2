#pragma once

#include "uLanguageRes.h"

// Catalogue keys for texts the window shows that the original catalogue
// left without one: a few captions, and the log messages the program words
// in Chinese. They are registered with the others, so Language.ini lists
// and rewords them like the rest; the built-in Chinese translation gives
// them their original Chinese wording.

// Captions.
extern const TResString resCptActionUartStop; // an older key, revived
extern const TResString resCptRefreshOn;
extern const TResString resCptRefreshOff;
extern const TResString resCptGridRegister;
extern const TResString resrbTimingReport;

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
