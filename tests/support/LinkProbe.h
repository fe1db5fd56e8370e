#pragma once

#include "BoardLink.h"

#include <initializer_list>

// What tests do to a link that no follower may: set a tick's readings without a board, and
// hold its schedules so that only the test ends ticks and sends polls.
struct BoardLinkProbe {
    // A program shows its link read-only; the test may still set what it holds.
    static BoardLink& Writable(const BoardLink& link) { return const_cast<BoardLink&>(link); }

    // The readings the next tick averages, as if they had come from the board.
    static void SetReadings(BoardLink& link, std::initializer_list<double> readings) {
        link.board.SampleSum = 0.0;
        for (double r : readings)
            link.board.SampleSum += r;
        link.board.SampleCount = static_cast<std::int32_t>(readings.size());
    }
    static void SetSums(BoardLink& link, double sum, std::int32_t count) {
        link.board.SampleSum = sum;
        link.board.SampleCount = count;
    }
    static void SetThresholds(BoardLink& link, double th, double tl) {
        link.board.ThresholdTH = th;
        link.board.ThresholdTL = tl;
    }
    static void HoldSchedules(BoardLink& link) {
        link.pollSchedule->stop();
        link.tickSchedule->stop();
    }
    static void HoldPolls(BoardLink& link) { link.pollSchedule->stop(); }
    static void HoldTicks(BoardLink& link) { link.tickSchedule->stop(); }
};
