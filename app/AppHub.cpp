// The application's side of the hub link: the target table, the hub mode, the parse of the hub's
// frames and the key scripts. Main thread only.
#include "RenderDevices/LowLevel2/Files.h"
#include "app/App_Plx.h"
#include "app/HubLink.h"
#include "orvel/ToolMain.h"
#include "orvel/View.h"
#include "platform/StrBuf.h"
#include "script/util/NativePath.h"
#include "views/PaneViews.h"
#include "views/player/View_Player.h"

#include <cstring>
#include <string>

namespace {

// These two values work in both directions: UpdateHubMode sends them, and a code 9 message carries
// them back to choose the view.
constexpr uint32_t kCutViewMode = 0x7FFF0001;
constexpr uint32_t kPlayerMode = 0x7FFF0002;

// The folder resolved through the path map, in the native form the hub reads, without one
// trailing separator.
std::string HubFolder(const char* name) {
    StrBuf resolved;
    App_Plx::ResolvePath(resolved, name);
    std::string folder = NativePath(resolved.Text());
    if (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    return folder;
}

bool Shown(PaneView* view) {
    return view && view->active && view->GetNativeHandle();
}

} // namespace

// A later registration replaces the slot's earlier target; a slot outside the table is ignored.
void App_Plx::RegisterHubTarget(uint16_t slot, orvel::Object* object) {
    if (slot < hubTargets.size()) hubTargets[slot] = object;
}

// The slot is cleared only while it still holds this object, so an object that unregisters late
// does not remove the one that replaced it.
void App_Plx::UnregisterHubTarget(uint16_t slot, orvel::Object* object) {
    if (slot < hubTargets.size() && hubTargets[slot] == object) hubTargets[slot] = nullptr;
}

// The mode is stored even with no client, since the reply to a code 1 message sends it later.
void App_Plx::SetHubMode(uint32_t mode) {
    hubMode = mode;
    if (hubClient) hubClient->SendMode(mode);
}

// The player wins when both views are shown; with neither shown the last mode stays.
void App_Plx::UpdateHubMode() {
    if (Shown(playerView))
        SetHubMode(kPlayerMode);
    else if (Shown(cutView))
        SetHubMode(kCutViewMode);
}

void App_Plx::SendHubValue(uint32_t control, float value, uint32_t flag) {
    if (hubClient) hubClient->SendValue(control, value, uint8_t(flag & 0xFF));
}

bool App_Plx::ExternalKey(uint32_t control, bool pressed) {
    // A release, or a control whose bits 8 to 15 are not all set, counts as handled and does
    // nothing. Control 0xFF05 gives key 5, which runs 5.lua or, where that path does not exist,
    // 5.py.
    if (!pressed || (control & 0xFF00) != 0xFF00) return true;
    const unsigned key = control & 0xFF;
    StrBuf name;
    StrBuf path;
    name.Format("Scripts:ZAZO/%u.lua", key);
    ResolvePath(path, name.Text());
    if (!PathExists(path.Text())) {
        name.Format("Scripts:ZAZO/%u.py", key);
        ResolvePath(path, name.Text());
    }
    if (PathExists(path.Text())) RunScriptFileAsync(path.Text(), true, false, nullptr);
    return true;
}

// Jog steps and the shuttle position walk up from the main tool window's focus view (else its
// root) until each is taken; disabled views and views outside the modal view are passed over.
static void WalkJogAndShuttle(int32_t jog, int32_t shuttle) {
    orvel_ToolMain* tool = MainToolWindow;
    if (!tool) return;
    const uint32_t modifiers = tool->GetModifiers();
    orvel::View* modal = tool->GetModal();
    orvel::View* view = tool->GetFocusView();
    if (!view) view = tool->GetRootView();
    // A zero amount counts as taken from the start: with jog 3 and shuttle 0, JogStep alone is
    // called and the walk ends at the first view that takes it.
    bool jogDone = jog == 0;
    bool shuttleDone = shuttle == 0;
    while (view && !(jogDone && shuttleDone)) {
        view->IncRef();
        if (!view->AnyDisabled() && !(modal && !modal->Contains(view))) {
            if (!jogDone) jogDone = view->JogStep(jog, modifiers);
            if (!shuttleDone) shuttleDone = view->ShuttleMove(float(shuttle), modifiers);
        }
        // The reference keeps the view alive through its handlers; the parent is read before
        // DecRef, which may destroy the view.
        orvel::View* parent = view->parent;
        view->DecRef();
        view = parent;
    }
}

// A frame can hold several messages, each a code followed by that code's fields, with no length to
// skip by. A branch therefore reads all its fields before it may drop the message, or the next
// round would take a leftover field for a code.
void App_Plx::ParseHubMessage(HubMessage* frame) {
    if (!frame) return;
    // A message cut short by the end of the frame is dropped with the rest of the frame.
    uint32_t code = 0;
    while (frame->Remaining() > 0 && frame->ReadU32(&code)) {
        if (code == 1) {
            uint32_t unused = 0, count = 0;
            // The count is widened before the multiplication: in 32 bits, 0x20000000 entries of 8
            // bytes would wrap to 0 and nothing would be skipped.
            if (!frame->ReadU32(&unused) || !frame->ReadU32(&count) || !frame->Skip(uint64_t(count) * 8))
                return;
            if (!hubClient) continue;
            auto* reply = new HubMessage(HubMessage::kOutgoingCapacity);
            reply->Begin(129);
            reply->AddString("orvelPallex");
            reply->AddString(HubFolder("Pallex:system/ZAZO").c_str());
            reply->AddString(HubFolder("AllData:ZAZO").c_str());
            hubClient->Send(reply);
            hubClient->SendMode(hubMode);
            continue;
        }
        if (code == 9) {
            uint32_t mode = 0;
            if (!frame->ReadU32(&mode)) return;
            if (mode == kCutViewMode) {
                RequestViewSwitch(nullptr, 1);
            } else if (mode == kPlayerMode) {
                if (playerView) playerView->skipAutoPlay = true;
                RequestViewSwitch(nullptr, 2);
            } else if (hubClient) {
                hubClient->SendMode(hubMode);
            }
            continue;
        }
        if (code == 10) {
            int32_t jog = 0, shuttle = 0;
            if (!frame->ReadI32(&jog) || !frame->ReadI32(&shuttle)) return;
            if (MainToolWindow && MainToolWindow->GetPopup()) continue;
            WalkJogAndShuttle(jog, shuttle);
            continue;
        }
        uint32_t control = 0;
        if (!frame->ReadU32(&control)) return;
        // Bits 16 to 30 choose the target and the top bit is masked off: control 0x80030005 gives
        // slot 3. The target still receives the whole control.
        const uint32_t slot = (control >> 16) & 0x7FFF;
        orvel::Object* target = slot < hubTargets.size() ? hubTargets[slot] : nullptr;
        if (code == 2 || code == 5) {
            // Both carry one more field, read (or skipped) whether or not a target takes it.
            uint32_t raw = 0;
            if (!frame->ReadU32(&raw)) return;
            if (!target) continue;
            float value = 0.0f;
            bool isDefault = false;
            if (code == 2) {
                float delta = 0.0f;
                // The four bytes are taken over as a float's bits: 0x3F800000 becomes 1.0, where a
                // cast would give 1065353216.
                std::memcpy(&delta, &raw, 4);
                // The value is read back after the change, so the hub gets what the target reports
                // now; a refused change sends nothing.
                if (target->AdjustValue(control, delta) && target->GetValue(control, &value, &isDefault))
                    SendHubValue(control, value, isDefault ? 1 : 0);
            } else {
                StrBuf text;
                bool flag = false;
                if (target->AdjustTextValue(control, int32_t(raw)) &&
                    target->GetTextValue(control, &text, &flag) && hubClient)
                    hubClient->SendText(control, text.Text(), flag ? 1 : 0);
            }
            continue;
        }
        if (!target) continue;
        float value = 0.0f;
        bool isDefault = false;
        StrBuf text;
        bool flag = false;
        switch (code) {
        case 3:
            if (target->ResetValue(control) && target->GetValue(control, &value, &isDefault))
                SendHubValue(control, value, isDefault ? 1 : 0);
            break;
        case 4:
            if (target->GetValue(control, &value, &isDefault))
                SendHubValue(control, value, isDefault ? 1 : 0);
            break;
        case 6:
            if (target->ResetTextValue(control) && target->GetTextValue(control, &text, &flag) && hubClient)
                hubClient->SendText(control, text.Text(), flag ? 1 : 0);
            break;
        case 7:
            if (target->GetTextValue(control, &text, &flag) && hubClient)
                hubClient->SendText(control, text.Text(), flag ? 1 : 0);
            break;
        case 8:
            target->ExternalKey(control, true);
            break;
        case 11:
            target->ExternalKey(control, false);
            break;
        // An unknown code has had its control read and nothing more, so a new code with further
        // fields must read them before the missing-target test above.
        default:
            break;
        }
    }
}
