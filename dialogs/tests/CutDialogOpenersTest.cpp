// The cut view's colour adjust, stereo adjust and crop dialogs as linking the dialogs installs
// them: made, added open to the view's tool window, and given the version and the active project.
#include "dialogs/ColorAdjustDlg.h"
#include "dialogs/CropDlg.h"
#include "dialogs/StereoAdjustDlg.h"
#include "dialogs/tests/DialogTestSupport.h"
#include "orvel/Tool.h"
#include "views/cut/CutView.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class CutDialogOpenersTest : public dialogtests::DialogFixture {};

// The open dialogs of the window whose type is D, with their targets and project.
template <class D> std::vector<D*> OpenDialogs(orvel_Tool* tool) {
    std::vector<D*> found;
    for (orvel::View* child : tool->GetRootView()->children)
        if (auto* dialog = dynamic_cast<D*>(child); dialog && dialog->open) found.push_back(dialog);
    return found;
}

template <class D>
void ExpectOneOn(orvel_Tool* tool, RenderNode* node, PlxProject* project, const char* what) {
    const std::vector<D*> dialogs = OpenDialogs<D>(tool);
    ASSERT_EQ(dialogs.size(), 1u) << what;
    ASSERT_EQ(dialogs[0]->protocol.targets.size(), 1u) << what;
    EXPECT_EQ(dialogs[0]->protocol.targets[0].Get(), static_cast<orvel::Object*>(node)) << what;
    EXPECT_EQ(dialogs[0]->protocol.project, project) << what;
    dialogs[0]->Close();
}

TEST_F(CutDialogOpenersTest, TheCutViewOpensEachOnTheVersionForTheActiveProject) {
    orvel_Tool* tool = new orvel_Tool();
    tool->IncRef();
    CutView cut;
    cut.toolWindow = tool;
    _ClipV* version = ClipFindVersion(clip1, 2);
    ASSERT_NE(version, nullptr);
    testing::internal::CaptureStdout();
    cut.OpenColorAdjust(version);
    ExpectOneOn<orvel::ColorAdjustDlg>(tool, version, project, "colour adjust");
    cut.OpenStereoAdjust(version);
    ExpectOneOn<orvel::StereoAdjustDlg>(tool, version, project, "stereo adjust");
    cut.OpenCrop(version);
    ExpectOneOn<orvel::CropDlg>(tool, version, project, "crop");
    testing::internal::GetCapturedStdout();
    cut.toolWindow = nullptr;
    tool->DecRef();
}

} // namespace
