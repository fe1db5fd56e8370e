#pragma once

#include <array>
#include <cstdint>

enum TBaudRate {
    brCustom,
    br110,
    br300,
    br600,
    br1200,
    br2400,
    br4800,
    br9600,
    br14400,
    br19200,
    br38400,
    br56000,
    br57600,
    br115200,
    br128000,
    br256000
};
// Every TBaudRate, in the order the "Setup" dialog offers them, with its text there and its
// bits per second (0 for brCustom, which stands for the port's CustomBaudRate).
struct BaudRateEntry {
    TBaudRate Rate;
    int BitsPerSecond;
    const char* Text;
};
inline constexpr std::array<BaudRateEntry, 16> BaudRates{{
    {brCustom, 0, "Custom"},
    {br110, 110, "110"},
    {br300, 300, "300"},
    {br600, 600, "600"},
    {br1200, 1200, "1200"},
    {br2400, 2400, "2400"},
    {br4800, 4800, "4800"},
    {br9600, 9600, "9600"},
    {br14400, 14400, "14400"},
    {br19200, 19200, "19200"},
    {br38400, 38400, "38400"},
    {br56000, 56000, "56000"},
    {br57600, 57600, "57600"},
    {br115200, 115200, "115200"},
    {br128000, 128000, "128000"},
    {br256000, 256000, "256000"},
}};

// Bits per second of a rate: 0 for brCustom and for a value that is no TBaudRate.
constexpr int BaudRateBits(TBaudRate rate) {
    for (const BaudRateEntry& entry : BaudRates)
        if (entry.Rate == rate)
            return entry.BitsPerSecond;
    return 0;
}

enum TDataBits { dbFive, dbSix, dbSeven, dbEight };
enum TStopBits { sbOneStopBit, sbOne5StopBits, sbTwoStopBits };
enum TParityBits { prNone, prOdd, prEven, prMark, prSpace };
enum TDTRFlowControl { dtrDisable, dtrEnable, dtrHandshake };
enum TRTSFlowControl { rtsDisable, rtsEnable, rtsHandshake, rtsToggle };
enum TComSyncMethod { smThreadSync, smWindowSync, smNone };

enum TComEvent : std::uint16_t {
    evRxChar = 1 << 0,
    evTxEmpty = 1 << 1,
    evRxFlag = 1 << 2,
    evRing = 1 << 3,
    evBreak = 1 << 4,
    evCTS = 1 << 5,
    evDSR = 1 << 6,
    evError = 1 << 7,
    evRLSD = 1 << 8,
    evRx80Full = 1 << 9
};
using TComEvents = std::uint16_t;
constexpr TComEvents AllComEvents = 0x3FF;

struct TComParity {
    TParityBits Bits = prNone;
    bool Check = false;
    bool Replace = false;
};

struct TComFlowControl {
    bool OutCTSFlow = false;
    bool OutDSRFlow = false;
    TDTRFlowControl ControlDTR = dtrDisable;
    TRTSFlowControl ControlRTS = rtsDisable;
    bool XonXoffOut = false;
    bool XonXoffIn = false;
};

struct TComBuffer {
    int InputSize = 1024;
    int OutputSize = 1024;
};

struct TComTimeouts {
    // -1: a read returns at once with what has arrived.
    int ReadInterval = -1;
    int ReadTotalMultiplier = 0;
    int ReadTotalConstant = 0;
    int WriteTotalMultiplier = 100;
    int WriteTotalConstant = 1000;
};

enum TLedSignal { lsConn, lsTx, lsRx };
enum TLedKind { lkGreenLight, lkYellowLight, lkRedLight };
