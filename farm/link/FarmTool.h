#pragma once
// The farm manager panel: the render farm's jobs and slaves in a fixed 1006 x 348 box over the
// middle of a cut view, with keys to delete a job (D) or raise its priority (P) and the comp queries
// that the cut view asks about a comp file's farm state. It talks to the farm only through the farm
// client thread that it starts: it queues request texts, wakes the thread, and takes over the
// decoded lists once they are complete (a list without its end marker never replaces the shown
// one). The lists are asked for when it opens, with R, and every 10 seconds.
//
// One panel per process, made on first use through the review tools' farm slot and released at
// shutdown. In farm-manager mode it is standalone: nothing closes it.
//
// Threads: main thread only; the client thread meets it only in the link state.
#include "farm/FarmClient.h"
#include "farm/FarmProtocol.h"
#include "platform/HitTest.h"
#include "tools/brelTool.h"

#include <cstdint>
#include <memory>
#include <vector>

class DrawContext;
class Farm_Tool;
class ListPopup;

// One row of either list; the list owns it, the panel owns the record it shows.
struct FarmListItem {
    FarmSlave* slave = nullptr; // slave rows
    FarmJob* job = nullptr;     // job rows
    Farm_Tool* panel = nullptr;
};

// The clock of the 10-second poll. The process-wide one runs from program start; tests put in
// their own.
class FarmPollClock {
public:
    virtual ~FarmPollClock() = default;
    virtual double Elapsed() = 0;
    virtual void Restart() = 0;
};
FarmPollClock& ProcessFarmPollClock();

class Farm_Tool : public brelTool {
public:
    // Starts the client thread, which waits for the first request.
    Farm_Tool();
    // Stops the client thread at once (an exchange in progress is cut off).
    ~Farm_Tool() override;

    // ---- The tool protocol ----
    // Opens over the view: fresh lists are requested and the key help page is added once per view.
    void Open(brelView* view);
    // Inactive and the media caches flushed; nothing when standalone.
    void Close();
    bool IsActive() const { return active; }
    // Background, frame, title, header lines and headers, then Refresh and Process (mode 1).
    void Draw(brelView* view);
    // Mode 0 input, mode 1 drawing; true when the pass used the input.
    bool Process(brelView* view, int32_t mode);
    // Polls every 10 seconds (the slave list only while open) and takes over complete lists.
    // The cut view calls it every pass, open or not.
    void Refresh();
    // The row function of both lists.
    static bool OnSlot(brelView* view, int32_t index, bool hot, const RectI& row, void* item, int32_t mode);

    // ---- The cut view's comp queries (names compared ignoring ASCII case) ----
    bool IsCompFarming(const char* name);
    bool IsCompRunning(const char* name);
    int32_t CompFarmPercent(const char* name);

    // The laid-out geometry of a pass, in the view's drawing coordinates.
    struct Layout {
        int32_t cx = 0, cy = 0;
        RectI panel{};
        int32_t jobHeader = 0, slaveHeader = 0;
        int32_t nameX = 0, framesX = 0, finishedX = 0, elapsedX = 0, estimatedX = 0;
        RectI jobArea{}, slaveArea{};
    };
    static Layout ComputeLayout(int32_t width, int32_t height);

    FarmLink& Link() { return *link; }
    const std::vector<FarmJob>& Jobs() const { return jobs; }
    const std::vector<FarmSlave>& Slaves() const { return slaves; }
    int32_t Dots() const { return dotsCounter; }

    bool standalone = false;
    FarmPollClock* pollClock = &ProcessFarmPollClock();
    // The pause after D and P that gives the client thread time to take the command.
    int32_t commandPauseMilliseconds = 500;

private:
    Layout LayOut(brelView* view);
    void RequestLists(bool withSlaves);
    // Queues the command, wakes the thread, waits, then asks for fresh lists.
    void SendJobCommand(const std::string& command);
    void FillJobList();
    void FillSlaveList();
    void DrawJobRow(const FarmJob& job, bool hot, const RectI& row);
    void DrawSlaveRow(const FarmSlave& slave, int32_t index, bool hot, const RectI& row);

    bool active = false;
    std::unique_ptr<FarmLink> link;
    brelView* view = nullptr;
    DrawContext* drawContext = nullptr;
    Layout layout;
    std::vector<FarmSlave> slaves;
    std::vector<FarmJob> jobs;
    std::unique_ptr<ListPopup> slaveList;
    std::unique_ptr<ListPopup> jobList;
    int32_t dotsCounter = 0;
};
