#pragma once

#include "uDataBind.h"

#include <vector>

class TDeviceView;

// What one I/O pass of a controller read. Raw register values as they
// travel; -1 where nothing was read.
struct TIoReading
{
    int inputs = 0;  // channels the type has
    int outputs = 0;
    bool haveInputs = false;
    bool haveOutputs = false;
    quint16 inputBits = 0; // bit n-1: channel n
    quint16 outputBits = 0;
    int temperatureRaw[2] = {-1, -1}; // (degrees Celsius + 100) x 100
    int voltageRaw[2] = {-1, -1};     // millivolts
    int currentRaw[2] = {-1, -1};     // microamperes

    bool input(int n) const { return (inputBits >> (n - 1)) & 1; }
    bool output(int n) const { return (outputBits >> (n - 1)) & 1; }
    static double Celsius(int raw) { return (raw - 10000) / 100.0; }
    static double Volts(int raw) { return raw / 1000.0; }
    static double Milliamperes(int raw) { return raw / 1000.0; }

    bool operator==(const TIoReading &o) const;
    bool operator!=(const TIoReading &o) const { return !(*this == o); }
};

// The reads of one I/O pass of a type: the auto-refresh templates of its
// register map, in map order, and the output coils' template for writes.
class TIoPlan
{
public:
    // Built once per type and sensor, kept for the process.
    static const TIoPlan &For(int type, bool current);

    const std::vector<TDataBind> &Reads() const { return FReads; }
    const TDataBind &Outputs() const { return FOutputs; }
    int InputCount() const { return FInputs; }
    int OutputCount() const { return FOutputs.Len; }

    // An empty reading with the type's channel counts.
    TIoReading Empty() const;
    // Takes into reading what the engine decoded into view from the answer
    // to read request req.
    static void TakeAnswer(const TDataBind &req, const TDeviceView &view, TIoReading &reading);

private:
    TIoPlan(int type, bool current);
    std::vector<TDataBind> FReads;
    TDataBind FOutputs;
    int FInputs = 0;
};
