/*
 * Builds the titles and menus of the bar at the bottom of a pane, then handles its clicks and
 * draws it. One routine, Process, serves both passes, so the rectangles that react are the ones
 * that were painted. A title's index in the content is also its menu id: a click opens the popup
 * menu under that id, and a chosen script comes back through RunScript, which uses the same index.
 * The content has to be built before titles can show, and a pane has to be bound with Init before
 * Process does anything.
 */
#include "tools/MenuBarTool.h"

#include "RenderDevices/LowLevel2/DirScanner.h"
#include "app/App_Plx.h"
#include "engine/DrawContext.h"
#include "engine/Engine2D.h"
#include "engine/EngineTexture.h"
#include "orvel/MouseInfo.h"
#include "orvel/Skin.h"
#include "platform/Log.h"
#include "platform/StringUtil.h"
#include "platform/Window.h"
#include "project/ProjectServices.h"
#include "project/document/PlxProject.h"
#include "tools/MenuBarCommands.h"
#include "tools/MenuTool.h"
#include "tools/ReviewToolsInstall.h"
#include "views/PlayerHost.h"
#include "views/guides/ProjectGuide.h"
#include "views/layout/PlayerDisplay.h"
#include "views/lut/LutEntry.h"
#include "views/player/View_Player.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace {

orvel::SkinColor s_BarBackColor("MenuBar.BackColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_BarTextColor("MenuBar.TextColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_BarTextHotColor("MenuBar.TextHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_BarRectColor("MenuBar.RectColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinColor s_BarRectHotColor("MenuBar.RectHotColor", 1.0f, 1.0f, 1.0f, 1.0f);
orvel::SkinFont s_BarFont("MenuBar.Font");
orvel::SkinPicture s_MuteColdImage("MenuBar.MuteColdImage", 0, 0);
orvel::SkinPicture s_MuteHotImage("MenuBar.MuteHotImage", 0, 0);
orvel::SkinPicture s_ColorAdjustImage("MenuBar.ColorAdjustImage", 0, 0);
orvel::SkinPicture s_VersionCompareImage("MenuBar.VersionCompareImage", 0, 0);
orvel::SkinPicture s_ClipColorAdjustImage("MenuBar.ClipColorAdjustImage", 0, 0);
orvel::SkinPicture s_ClipStereoAdjustImage("MenuBar.ClipStereoAdjustImage", 0, 0);
orvel::SkinPicture s_ClipStereoCropImage("MenuBar.ClipStereoCropImage", 0, 0);
orvel::SkinPicture s_ClipMetadataImage("MenuBar.ClipMetadataImage", 0, 0);

// The position in this list is the item number that the Project menu's command switch tests, so a
// new or moved entry needs the same change there.
const char* const kProjectItems[] = {"Comments...",  "Create new",     "Load...",       "Save...",
                                     "Save as...",   "Preferences...", "Open for edit", "Lock read only",
                                     "Release lock", "Flush cache"};
// Tied by position to the cases of the Selection menu's command switch.
const char* const kSelectionItems[] = {"Cut", "Copy", "Paste", "Delete"};
// A name can end with one of these at most: "a.py2" does not end with ".py". Their order therefore
// does not matter.
const char* const kScriptEndings[] = {".lua", ".py", ".py2", ".py3"};

// The player's clip dialogs by view id.
constexpr int32_t kDialogVersionCompare = 2, kDialogColorAdjust = 3, kDialogMetadata = 4,
                  kDialogStereoCrop = 5, kDialogStereoAdjust = 6;

// Name order of the script menus: ASCII case folded, ties bytewise.
bool FoldedLess(const std::string& a, const std::string& b) {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        // The cast keeps bytes above 127 from reaching tolower as negative values, for which it is
        // undefined.
        const int x = std::tolower(static_cast<unsigned char>(a[i]));
        const int y = std::tolower(static_cast<unsigned char>(b[i]));
        if (x != y) return x < y;
    }
    // One name is the start of the other here, and the shorter goes first: "blur" before "blur2".
    if (a.size() != b.size()) return a.size() < b.size();
    // The names differ in case at most. Comparing the bytes puts "Blur" before "blur", so two
    // different names do not count as equal.
    return a < b;
}

// Accepts both slash kinds. Without a separator the result is npos, and the callers' "+ 1" wraps
// that to 0, which makes the whole string the file name.
size_t LastSeparator(const std::string& path) {
    return path.find_last_of("\\/");
}

// Collects what the folder scan reports. Files are grouped under their folder's path including the
// final separator, so a folder finds its files when its full name ends the same way.
struct ScriptScan {
    struct Folder {
        std::string full, relative;
    };
    std::vector<Folder> folders;
    std::map<std::string, std::vector<std::string>> files; // by the folder's full path
};

// A missing relative name is stored as empty, and the menu builder later skips it as too short.
void OnScriptFolder(const char* fullName, const char* relativeName, void* data) {
    static_cast<ScriptScan*>(data)->folders.push_back({fullName, relativeName ? relativeName : ""});
}

void OnScriptFile(const char* fullName, const char*, void* data) {
    const std::string path = fullName;
    // The key keeps the separator: "x\fx\a.lua" is filed under "x\fx\".
    const size_t cut = LastSeparator(path);
    if (cut == std::string::npos) return;
    static_cast<ScriptScan*>(data)->files[path.substr(0, cut + 1)].push_back(path);
}

// The title's index, ASCII case ignored; -1 when none has that text.
int32_t FindTitle(const MenuBarContent& content, const std::string& title) {
    for (size_t i = 0; i < content.titles.size(); ++i)
        if (EqualsNoCase(content.titles[i].c_str(), title.c_str())) return int32_t(i);
    return -1;
}

// Titles and menus grow together so that one index serves both. The append may move the submenus
// in memory, so a reference to one taken earlier must not be used afterwards.
int32_t AppendMenu(MenuBarContent& content, const std::string& title) {
    content.titles.push_back(title);
    content.menus.emplace_back();
    return int32_t(content.titles.size() - 1);
}

// Selects the bar's font and returns the context, or null without an engine. The input pass needs
// this too, because the title rectangles come from text measured in that font.
DrawContext* BarFont(Engine2D* engine) {
    DrawContext* context = engine ? engine->Context() : nullptr;
    if (!context) return nullptr;
    s_BarFont.Resolve();
    if (s_BarFont.font) context->SetFont(s_BarFont.font);
    return context;
}

// Gives 0 without a context, which leaves a title with its 20 pixels of padding.
int32_t TextWidth(DrawContext* context, const std::string& text) {
    int width = 0;
    if (context)
        context->TextRectangle(text.c_str(), int(text.size()), 0, 0, nullptr, nullptr, &width, nullptr, 0);
    return width;
}

Sprite* MenuBarSprite(orvel::SkinPicture& item) {
    item.Resolve();
    return item.GetSprite();
}

int Byte(float component) {
    return int(component * 255.0f);
}

// Draws at full opacity; a null context is accepted and draws nothing.
void Outline(DrawContext* context, int32_t left, int32_t top, int32_t right, int32_t bottom, int r, int g,
             int b) {
    if (!context) return;
    context->SetColor255(r, g, b, 255);
    context->Rect(float(left), float(top), float(right), float(bottom));
}

// The slot colours (outline; number) of an empty, a filled and an active slot.
struct SlotColours {
    int outline[3], number[3];
};
// Under the pointer 50 is added to each component, so an active slot's outline goes from 150, 150,
// 0 to 200, 200, 50.
constexpr SlotColours kEmptySlot{{40, 40, 40}, {80, 80, 80}}, kFilledSlot{{70, 90, 70}, {110, 130, 110}},
    kActiveSlot{{150, 150, 0}, {150, 150, 0}};

View_Player* MainPlayer() {
    return ThePlayerHost().MainPlayer();
}

bool ToolOpen() {
    return ThePlayerHost().IsAnyToolOpen();
}

} // namespace

// Builds the content from its arguments, apart from the application object. The three fixed menus
// are appended first because their indexes 0, 1 and 2 are what the menubar constants are compared
// with; script titles follow and may vary in number.
MenuBarContent BuildMenuBarContentFrom(const char* scriptFolders,
                                       const std::vector<ScriptMenuEntryText>& configured) {
    MenuBarContent content;
    // 1 to 3: the fixed menus.
    AppendMenu(content, "Load media...");
    MenuBarSubmenu& project = content.menus[size_t(AppendMenu(content, "Project"))];
    for (const char* item : kProjectItems) {
        project.items.push_back(item);
        // One flag per item, in step with the items. "Preferences..." gets 0 because its command
        // belongs to the cut view and does nothing from the player.
        project.playerEnable.push_back(std::strcmp(item, "Preferences...") == 0 ? 0 : 1);
    }
    // From here on the project reference above may dangle. This menu gets no player flags, since
    // its title is left out when the bar is bound to the main player.
    MenuBarSubmenu& selection = content.menus[size_t(AppendMenu(content, "Selection"))];
    selection.items.assign(std::begin(kSelectionItems), std::end(kSelectionItems));

    // 4: the first-level folders of every root, merged by name.
    ScriptScan scan;
    if (scriptFolders && *scriptFolders) {
        // The address of scan comes back to both callbacks as their data pointer.
        DirScanner scanner(&scan);
        scanner.SetCallbacks(OnScriptFile, OnScriptFolder, nullptr);
        scanner.Scan(scriptFolders, true);
    }
    // A stable sort keeps folders of equal relative name in the order the scanner reported them,
    // so the scripts of the one reported first lead in a merged menu.
    std::stable_sort(scan.folders.begin(), scan.folders.end(),
                     [](const ScriptScan::Folder& a, const ScriptScan::Folder& b) {
                         return FoldedLess(a.relative, b.relative);
                     });
    for (const ScriptScan::Folder& folder : scan.folders) {
        // A usable name has at least one character and a final separator. "fx\" becomes "fx",
        // while "fx\old\" becomes "fx\old" and is dropped below because a separator remains.
        if (folder.relative.size() < 2) continue;
        const std::string name = folder.relative.substr(0, folder.relative.size() - 1);
        if (name.find_first_of("\\/") != std::string::npos) continue;
        // Without this check the scripts would be appended to the fixed menu of that name, where
        // their item numbers would no longer match their places in the scripts list.
        if (EqualsNoCase(name.c_str(), "Project") || EqualsNoCase(name.c_str(), "Selection")) continue;
        // Folders "FX" and "fx" share one menu, titled as the first was spelled. The files are
        // sorted within each folder, not across the merged menu.
        int32_t index = FindTitle(content, name);
        if (index < 0) index = AppendMenu(content, name);
        MenuBarSubmenu& menu = content.menus[size_t(index)];
        // A folder without files gets an empty list here. Its title still appears, but a click on
        // it opens no menu.
        std::vector<std::string> files = scan.files[folder.full];
        std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
            return FoldedLess(a.substr(LastSeparator(a) + 1), b.substr(LastSeparator(b) + 1));
        });
        for (const std::string& path : files) {
            const std::string file = path.substr(LastSeparator(path) + 1);
            for (const char* ending : kScriptEndings) {
                if (!EndsWithNoCase(file.c_str(), ending)) continue;
                // The path and the shown name are added as a pair, because RunScript uses the item
                // number as index into the paths. "blur.lua" and "blur.py" both show as "blur" but
                // keep their own paths.
                menu.scripts.push_back(path);
                menu.items.push_back(file.substr(0, file.size() - std::strlen(ending)));
                break;
            }
        }
    }

    // 5: the configured scripts.
    if (!configured.empty()) {
        // A script folder named "Scripts" is reused and the configured entries follow its files;
        // otherwise they get a new title at the end.
        int32_t index = FindTitle(content, "Scripts");
        if (index < 0) index = AppendMenu(content, "Scripts");
        MenuBarSubmenu& menu = content.menus[size_t(index)];
        for (const ScriptMenuEntryText& entry : configured) {
            menu.scripts.push_back(entry.script);
            menu.items.push_back(entry.name);
        }
    }
    return content;
}

// Replaces the bar's whole content. Without the application object just the fixed menus and the
// folder scripts are there.
void BuildMenuBarContent(MenuBar_Tool& bar) {
    std::vector<ScriptMenuEntryText> configured;
    if (ThePlx)
        for (const auto& entry : ThePlx->scriptMenu)
            configured.push_back({entry.name, entry.script});
    bar.content = BuildMenuBarContentFrom("Scripts:toolbar\\", configured);
}

// Null while the slot has no instance, so callers have to test the result.
MenuBar_Tool* TheMenuBar() {
    return static_cast<MenuBar_Tool*>(
        InstalledReviewTools().Slot(ReviewToolServices::Tool::MenuBar).instance);
}

// Binds the pane but leaves the content alone, which BuildMenuBarContent fills separately.
void MenuBar_Tool::Init(brelView* pane) {
    active = true;
    view = pane;
    engine = PaneEngine(pane);
}

// Clearing the view is what stops Process, which does not look at active. The content stays for
// the next Init.
void MenuBar_Tool::Close() {
    active = false;
    view = nullptr;
    engine = nullptr;
}

bool MenuBar_Tool::BoundToMainPlayer() const {
    View_Player* player = MainPlayer();
    return view && player && view == static_cast<brelView*>(player);
}

// Returns indexes into the content, not positions on the bar. In the main player they run 0, 1, 3
// and so on, so a menu id means the same title in both panes.
std::vector<int32_t> MenuBar_Tool::ShownTitles() const {
    std::vector<int32_t> shown;
    const bool player = BoundToMainPlayer();
    for (int32_t i = 0; i < int32_t(content.titles.size()); ++i)
        if (!(player && i == menubar::kSelection)) shown.push_back(i);
    return shown;
}

// While a popup menu is open on the pane its input is left alone, so a click on a menu item lying
// over the band does not also press the bar.
bool MenuBar_Tool::Input(brelView* pane) {
    if (ReviewTools().MenuOpenOn(view)) return false;
    return Process(pane, 0);
}

// Creates the menu tool when needed and opens it on the bound pane; does nothing without either.
// The array of text pointers lives just for this call. A null enable means the caller has no flags
// to give.
void MenuBar_Tool::OpenMenu(int32_t kind, int32_t id, const std::vector<std::string>& items,
                            const uint8_t* enable) {
    ReviewToolsInstalled& tools = InstalledReviewTools();
    tools.CreateTool(ReviewToolServices::Tool::Menu);
    auto* menu = static_cast<Menu_Tool*>(tools.Slot(ReviewToolServices::Tool::Menu).instance);
    if (!menu || !view) return;
    std::vector<const char*> texts;
    for (const std::string& item : items)
        texts.push_back(item.c_str());
    menu->Open(view, kind, id, texts.data(), enable, int32_t(texts.size()), nullptr);
}

// The project's LUTs start at item 2, after the two fixed entries, and the command subtracts that
// 2 again: item 4 is LUT 2. A null entry still takes a line, with empty text, so the later numbers
// do not shift.
void MenuBar_Tool::OpenLutMenu(int32_t slot) {
    std::vector<std::string> items{"Load LUT...", "Remove"};
    if (PlxProject* project = Projects().ActiveProject())
        for (LutEntry* entry : project->Luts)
            items.push_back(entry ? entry->Name() : "");
    OpenMenu(menubar::kLutMenu, slot, items, nullptr);
}

// Numbered like the LUT menu, with guides from item 2 and a blank line for a null entry.
void MenuBar_Tool::OpenGuideMenu(int32_t slot) {
    std::vector<std::string> items{"Load Guide...", "Remove"};
    if (PlxProject* project = Projects().ActiveProject())
        for (ProjectGuide* guide : project->Guides)
            items.push_back(guide ? guide->name : "");
    OpenMenu(menubar::kGuideMenu, slot, items, nullptr);
}

// Handles one 30 by 30 pixel icon cell and tells in both modes whether the pointer is on it. The
// caller combines that with the clicks, which stay false while drawing.
bool MenuBar_Tool::IconButton(int32_t mode, int32_t left, int32_t top, bool on, Sprite* picture,
                              bool hotAllowed) {
    const PointI pointer = PanePointer(view);
    const bool hot = hotAllowed && PointInRect(pointer, RectI{left, top, left + 30, top + 30});
    if (mode == 1) {
        DrawContext* context = engine ? engine->Context() : nullptr;
        // Red is 150 when on and 40 when off; green and blue share g, 0 or 40. Hovering adds 50,
        // so an "on" icon goes from 150, 0, 0 to 200, 50, 50.
        const int r = (on ? 150 : 40) + (hot ? 50 : 0);
        const int g = (on ? 0 : 40) + (hot ? 50 : 0);
        Outline(context, left + 1, top + 1, left + 29, top + 29, r, g, g);
        if (picture && picture->texture) {
            const int32_t w = int32_t(picture->texture->width), h = int32_t(picture->texture->height);
            // Centres the picture in the cell: a 20-pixel-wide one starts 5 pixels in.
            picture->DrawAt(left + (30 - w) / 2, top + (30 - h) / 2);
        }
    }
    return hot;
}

// Runs one pass, input for mode 0 and drawing for mode 1. The result tells whether the pointer was
// on the band during input, and is false for a drawing pass.
bool MenuBar_Tool::Process(brelView* pane, int32_t mode) {
    // 1.
    if (!view) return false;
    // A null pane stands for the bound one; a different pane is refused.
    if (pane && pane != view) return false;
    engine = PaneEngine(view);
    DrawContext* context = BarFont(engine);
    const PointI pointer = PanePointer(view);
    const RectI area = ContentInPane(view);
    const int32_t R = area.right, B = area.bottom;
    // With a tool open nothing on the bar reacts to the pointer, yet the band still claims its
    // input below.
    const bool hotAllowed = !ToolOpen();
    auto inside = [&](int32_t left, int32_t top, int32_t right, int32_t bottom) {
        return hotAllowed && PointInRect(pointer, RectI{left, top, right, bottom});
    };

    // 2. Any input over the band is the bar's.
    bool result = false, left = false, right = false;
    if (mode == 0) {
        // Just the height is tested, so the gaps between the buttons belong to the bar too. The
        // clicks are asked for inside this test and stay false elsewhere.
        if (pointer.y >= B - 30 && pointer.y < B) {
            if (Window* window = PaneWindow(view)) {
                left = window->LeftClicked(6);
                right = window->RightClicked(6);
            }
            result = true;
        }
    } else if (engine) {
        s_BarBackColor.Resolve();
        engine->SetFillColor(Byte(s_BarBackColor.red), Byte(s_BarBackColor.green), Byte(s_BarBackColor.blue),
                             Byte(s_BarBackColor.alpha));
        engine->FillRect(0.0f, float(B - 30), float(R), float(B));
    }

    // 3. The titles.
    const std::vector<int32_t> shown = ShownTitles();
    std::vector<int32_t> widths;
    // S is the width of all shown titles, and every slot and icon is placed from it. With R = 1600
    // and title widths 100, 80 and 90, S is 270: the titles start at 665, the LUT slots at 1085,
    // the guide slots at 1314 and the mute icon at 1493.
    int32_t S = 0;
    for (int32_t index : shown) {
        widths.push_back(TextWidth(context, content.titles[size_t(index)]) + 20);
        S += widths.back();
    }
    const bool toMainPlayer = BoundToMainPlayer();
    PlxProject* project = Projects().ActiveProject();
    if (mode == 1) {
        s_BarTextColor.Resolve();
        s_BarTextHotColor.Resolve();
        s_BarRectColor.Resolve();
        s_BarRectHotColor.Resolve();
    }
    int32_t x = R / 2 - S / 2;
    for (size_t n = 0; n < shown.size(); ++n) {
        const int32_t index = shown[n];
        const int32_t tl = x, tr = x + widths[n], tt = B - 30, tb = B;
        x = tr;
        const bool hot = inside(tl, tt, tr, tb);
        if (mode == 1 && context) {
            const orvel::SkinColor& rect = hot ? s_BarRectHotColor : s_BarRectColor;
            Outline(context, tl + 1, tt + 1, tr - 1, tb - 1, Byte(rect.red), Byte(rect.green),
                    Byte(rect.blue));
            const orvel::SkinColor& text = hot ? s_BarTextHotColor : s_BarTextColor;
            context->SetTextColor(text.red, text.green, text.blue, text.alpha);
            const std::string& title = content.titles[size_t(index)];
            context->TextDrawCentred(title.c_str(), int(title.size()), float((tl + tr) / 2), float(tt + 17));
        }
        if (!hot || !left) continue;
        if (index == menubar::kLoadMedia) {
            // Importing changes the project, so it needs an active one that allows changes.
            if (project && Projects().AllowChanges(project, true)) MenuBarActs().ImportMedia();
        } else {
            const MenuBarSubmenu& menu = content.menus[size_t(index)];
            // The flags go along just for the main player and a menu that has them, which is the
            // Project menu.
            if (!menu.items.empty())
                OpenMenu(menubar::kTitleMenu, index, menu.items,
                         toMainPlayer && !menu.playerEnable.empty() ? menu.playerEnable.data() : nullptr);
        }
        // A click on a title ends the pass, so no slot or icon is handled after it. Drawing does
        // not get here because left is false then.
        return result;
    }

    // 4 and 5. The LUT and guide slots.
    for (int32_t kindOfSlot = 0; kindOfSlot < 2; ++kindOfSlot) {
        const bool luts = kindOfSlot == 0;
        for (int32_t m = 0; m < 5; ++m) {
            // Slots are 18 pixels apart and react over 17, which leaves a pixel between
            // neighbours.
            const int32_t sl = R / 2 + S / 2 + (luts ? 150 : 379) + 18 * m;
            bool on = false;
            std::string hint;
            bool filled = false;
            // Without a project the slots look empty, and a click on one still opens its menu with
            // the two fixed entries.
            if (project) {
                if (luts) {
                    const LutEntry* entry = Projects().LutSlot(project, m, &on);
                    filled = entry != nullptr;
                    if (entry) hint = entry->Name();
                } else {
                    const ProjectGuide* guide = Projects().GuideSlot(project, m, &on);
                    filled = guide != nullptr;
                    if (guide) hint = guide->name;
                }
            }
            const bool hot = inside(sl, B - 30, sl + 17, B);
            // The hint with the LUT's or guide's name is added in the input pass, and just for a
            // filled slot.
            if (hot && filled && mode == 0) {
                MouseInfo::Begin(view);
                MouseInfo::AddLine(hint.c_str());
            }
            if (mode == 1 && context) {
                // Being switched on outranks being filled when the colours are chosen.
                const SlotColours& colours = on ? kActiveSlot : filled ? kFilledSlot : kEmptySlot;
                const int plus = hot ? 50 : 0;
                Outline(context, sl + 1, B - 29, sl + 16, B - 1, colours.outline[0] + plus,
                        colours.outline[1] + plus, colours.outline[2] + plus);
                if (m == 0) {
                    context->SetTextColor255(80, 80, 80, 255);
                    const char* label = luts ? "Lut " : "Guide ";
                    context->TextDrawRight(label, int(std::strlen(label)), float(sl - 6), float(B - 13));
                }
                context->SetTextColor255(colours.number[0] + plus, colours.number[1] + plus,
                                         colours.number[2] + plus, 255);
                char number[16];
                std::snprintf(number, sizeof(number), "%d", m + 1);
                context->TextDrawCentred(number, int(std::strlen(number)), float((2 * sl + 17) / 2),
                                         float(B - 13));
            }
            if (!hot || (!left && !right)) continue;
            // A left click on a filled slot toggles it, also when both buttons were clicked. A
            // right click, or a left click on an empty slot, opens the menu. A filled slot implies
            // a project, so project can be dereferenced here.
            if (left && filled) {
                if (luts)
                    ToggleLutSlot(project, project->Layouts, m);
                else
                    ToggleGuideSlot(project, m);
            } else if (luts) {
                OpenLutMenu(m);
            } else {
                OpenGuideMenu(m);
            }
        }
    }

    // 6. The mute icon.
    View_Player* player = MainPlayer();
    // Without a main player the icon shows the sound as on.
    const bool soundOn = !player || !player->muted;
    // The call has to stay in front of "&& left". It also draws the icon, and a false left tested
    // first would skip it in the drawing pass. The same holds for the icons below.
    if (IconButton(mode, R / 2 + S / 2 + 558, B - 30, soundOn,
                   mode == 1 ? MenuBarSprite(soundOn ? s_MuteColdImage : s_MuteHotImage) : nullptr,
                   hotAllowed) &&
        left)
        ThePlayerHost().ToggleMute();

    // 7. The player icons, while the main player view has its window.
    if (player && PaneWindow(player)) {
        // Pictures are resolved for drawing alone. These icons act on the main player even when
        // the bar is bound to another pane.
        auto icon = [&](int32_t il, bool on, orvel::SkinPicture& picture) {
            return IconButton(mode, il, B - 30, on, mode == 1 ? MenuBarSprite(picture) : nullptr, hotAllowed);
        };
        const bool adjustOn = project && project->ColorAdjustOn;
        // The two buttons differ here: left switches the project's adjustment, right opens the
        // player's dialog for it.
        if (icon(R / 2 + S / 2 + 249, adjustOn, s_ColorAdjustImage)) {
            if (left) ToggleProjectColorAdjust(project, project ? project->Layouts : nullptr);
            if (right) player->OpenPlayerColorAdjust();
        }
        // From here on both buttons do the same.
        if (icon(R / 2 + S / 2 + 518, player->IsDialogShown(kDialogVersionCompare), s_VersionCompareImage) &&
            (left || right))
            player->ToggleVersionCompare();
        // The four clip icons lie left of the titles at offsets 150, 190, 230 and 270, so their
        // 30-pixel cells have 10 pixels between them.
        if (icon(R / 2 - S / 2 - 150, player->IsDialogShown(kDialogColorAdjust), s_ClipColorAdjustImage) &&
            (left || right))
            player->OpenColorAdjust(true);
        if (icon(R / 2 - S / 2 - 230, player->IsDialogShown(kDialogStereoCrop), s_ClipStereoCropImage) &&
            (left || right))
            player->OpenStereoCrop(true);
        if (icon(R / 2 - S / 2 - 270, player->IsDialogShown(kDialogMetadata), s_ClipMetadataImage) &&
            (left || right))
            player->OpenMetadata(true);
        if (icon(R / 2 - S / 2 - 190, player->IsDialogShown(kDialogStereoAdjust), s_ClipStereoAdjustImage) &&
            (left || right))
            player->OpenStereoAdjust(true);
    }

    // 8.
    return result;
}

// Runs a script menu's item, or opens it in the editor on a right click. Both indexes are checked,
// and a fixed menu fails the second check because its scripts list is empty.
void MenuBar_Tool::RunScript(int32_t title, int32_t item, bool rightClick) {
    if (title < 0 || size_t(title) >= content.menus.size()) return;
    const MenuBarSubmenu& menu = content.menus[size_t(title)];
    if (item < 0 || size_t(item) >= menu.scripts.size()) return;
    const std::string& path = menu.scripts[size_t(item)];
    if (rightClick) {
        MenuBarActs().OpenScriptFile(path.c_str());
        return;
    }
    LogPrintf(0, "Executing '%s'\n", path.c_str());
    MenuBarActs().RunScriptFile(path.c_str());
}
