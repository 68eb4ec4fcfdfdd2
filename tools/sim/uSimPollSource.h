#pragma once

#include <QtGlobal>

#include <poll.h>
#include <vector>

// A further endpoint served by the simulator's single poll loop (beside the
// pseudo-terminal): it names the descriptors to watch and handles what poll
// reports on them. Everything stays on one thread, so the slave needs no lock.
class TSimPollSource
{
public:
    virtual ~TSimPollSource() = default;
    // Appends the descriptors to watch now.
    virtual void AddPollFds(std::vector<pollfd> &fds) = 0;
    // The entries this source appended, in the same order, after poll.
    virtual void HandlePoll(const pollfd *fds, size_t count, qint64 nowNs) = 0;
    // Next moment (monotonic ns) the source must act without input; -1 for none.
    virtual qint64 NextDeadlineNs() const { return -1; }
    // Acts on deadlines that have passed.
    virtual void OnTime(qint64 nowNs) { (void)nowNs; }
};
