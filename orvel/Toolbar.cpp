#include "orvel/Toolbar.h"

#include "orvel/GroupView.h"
#include "orvel/Skin.h"

namespace orvel {

namespace {
SkinFont s_UserBarFont("UserBar.Font");
SkinBorder s_UserBarCold("UserBar.Border.Cold");
SkinBorder s_UserBarHot("UserBar.Border.Hot");
} // namespace

Toolbar::Toolbar(TagList* creation) : Dialog(creation) {
    hasCloseButton = false;
    focusPolicy = 1;
    SetTitle("--UserBar--");
    s_UserBarFont.Resolve();
    s_UserBarCold.Resolve();
    s_UserBarHot.Resolve();
    font = s_UserBarFont.font;
    borderCold = s_UserBarCold.border;
    borderHot = s_UserBarHot.border;
    x = 20;
    preferredWidth = 100;
    preferredHeight = 0;
    content = NewVGroup();
    AddChild(content);
}

} // namespace orvel
