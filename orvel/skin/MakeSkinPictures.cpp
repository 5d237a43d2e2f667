// Draws the pictures of the default skin in code and writes them as 8-bit RGBA TIFF files:
//   make_skin_pictures <output folder>
// Shapes only (frames, marks, arrows), in the skin's dark theme, so that no picture file has to
// be kept in the repository.
#include <tiffio.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Rgba {
    uint8_t r, g, b, a;
};
constexpr Rgba kClear{0, 0, 0, 0};
constexpr Rgba kFace{44, 45, 50, 255};
constexpr Rgba kEdgeLight{92, 94, 104, 255};
constexpr Rgba kEdgeDark{16, 16, 20, 255};
constexpr Rgba kTitle{58, 76, 104, 255};
constexpr Rgba kMark{214, 218, 226, 255};
constexpr Rgba kHot{120, 150, 196, 255};

class Picture {
public:
    Picture(int w, int h, Rgba fill = kClear) : w(w), h(h), pixels(size_t(w) * h, fill) {}
    void Set(int x, int y, Rgba c) {
        if (x >= 0 && y >= 0 && x < w && y < h) pixels[size_t(y) * w + x] = c;
    }
    void Fill(int x0, int y0, int x1, int y1, Rgba c) {
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                Set(x, y, c);
    }
    void Frame(int x0, int y0, int x1, int y1, Rgba light, Rgba dark) {
        for (int x = x0; x < x1; ++x)
            Set(x, y0, light), Set(x, y1 - 1, dark);
        for (int y = y0; y < y1; ++y)
            Set(x0, y, light), Set(x1 - 1, y, dark);
    }
    void Disc(float cx, float cy, float radius, Rgba c) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (std::hypot(x + 0.5f - cx, y + 0.5f - cy) <= radius) Set(x, y, c);
    }
    // A check mark in a size x size box at (x, y).
    void Check(int x, int y, int size, Rgba c) {
        for (int i = 0; i < size; ++i) {
            int px = x + i, py = i < size / 3 ? y + size / 2 + i : y + size - 1 - (i - size / 3);
            Set(px, py, c), Set(px, py - 1, c);
        }
    }
    // A filled triangle pointing right (or down) inside the picture.
    void Arrow(bool down, Rgba c) {
        int n = (down ? w : h) / 2;
        for (int i = 0; i < n; ++i)
            for (int j = i; j < 2 * n - 1 - i; ++j) {
                if (down)
                    Set(j + (w - 2 * n + 1) / 2, h / 2 - n / 2 + i, c);
                else
                    Set(w / 2 - n / 2 + i, j + (h - 2 * n + 1) / 2, c);
            }
    }
    bool Write(const std::string& path) const {
        TIFF* tiff = TIFFOpen(path.c_str(), "w");
        if (!tiff) return false;
        uint16_t extra[] = {EXTRASAMPLE_UNASSALPHA};
        TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(w));
        TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(h));
        TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(4));
        TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(8));
        TIFFSetField(tiff, TIFFTAG_EXTRASAMPLES, uint16_t(1), extra);
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
        bool ok = true;
        for (int y = 0; y < h && ok; ++y) {
            ok = TIFFWriteScanline(tiff, const_cast<Rgba*>(&pixels[size_t(y) * w]), uint32_t(y), 0) >= 0;
        }
        TIFFClose(tiff);
        return ok;
    }

    int w, h;
    std::vector<Rgba> pixels;
};

Picture Box(bool hot) {
    Picture p(14, 14);
    p.Fill(1, 1, 13, 13, kFace);
    p.Frame(0, 0, 14, 14, kEdgeDark, hot ? kHot : kEdgeLight);
    return p;
}

Picture Round(bool hot) {
    Picture p(14, 14);
    p.Disc(7, 7, 6.5f, hot ? kHot : kEdgeLight);
    p.Disc(7, 7, 5.5f, kFace);
    return p;
}

// The nine pieces of a frame whose corners are size x size: a light outer edge, a title band in
// the top pieces and a dark inner edge.
void FramePieces(const std::string& folder, const std::string& prefix, int size, bool title,
                 const char* const names[9], bool& ok) {
    int top = title ? size + 10 : size;
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column) {
            int w = column == 1 ? 4 : size, h = row == 0 ? top : row == 1 ? 4 : size;
            Picture p(w, h, row == 0 && title ? kTitle : kFace);
            for (int x = 0; x < w; ++x) {
                if (row == 0) p.Set(x, 0, kEdgeLight);
                if (row == 2) p.Set(x, h - 1, kEdgeDark);
            }
            for (int y = 0; y < h; ++y) {
                if (column == 0) p.Set(0, y, kEdgeLight);
                if (column == 2) p.Set(w - 1, y, kEdgeDark);
            }
            if (!names[row * 3 + column]) continue;
            ok = p.Write(folder + "/" + prefix + names[row * 3 + column] + ".tif") && ok;
        }
}

} // namespace

// The paint tool's soft round brush and eraser: white, the alpha falling off towards the rim.
Picture SoftCircle(float hardness) {
    Picture p(64, 64);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const float r = std::hypot(x + 0.5f - 32.0f, y + 0.5f - 32.0f) / 32.0f;
            const float a = r >= 1.0f ? 0.0f : std::min(1.0f, (1.0f - r) * hardness);
            p.Set(x, y, Rgba{255, 255, 255, uint8_t(a * a * 255.0f + 0.5f)});
        }
    return p;
}

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--paint-brushes") {
        const std::string folder = argv[2];
        const bool written = SoftCircle(2.0f).Write(folder + "/paint_brush_1.tif") &&
                             SoftCircle(3.0f).Write(folder + "/paint_eraser_1.tif");
        if (!written)
            std::fprintf(stderr, "ERROR: make_skin_pictures could not write the brushes to %s\n", argv[2]);
        return written ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_skin_pictures <output folder>\n"
                             "       make_skin_pictures --paint-brushes <output folder>\n");
        return 2;
    }
    const std::string out = argv[1];
    bool ok = true;
    auto write = [&](const Picture& p, const char* name) { ok = p.Write(out + "/" + name) && ok; };

    write(Box(false), "checkbox_cold.tif");
    write(Box(true), "checkbox_hot.tif");
    Picture check(14, 14);
    check.Check(3, 2, 9, kMark);
    write(check, "checkbox_mark.tif");
    write(Round(false), "radio_cold.tif");
    write(Round(true), "radio_hot.tif");
    Picture dot(14, 14);
    dot.Disc(7, 7, 3, kMark);
    write(dot, "radio_mark.tif");

    Picture menuCheck(12, 12);
    menuCheck.Check(1, 1, 10, kMark);
    write(menuCheck, "menu_check.tif");
    Picture menuRadio(12, 12);
    menuRadio.Disc(6, 6, 3, kMark);
    write(menuRadio, "menu_radio.tif");
    Picture sub(8, 12);
    sub.Arrow(false, kMark);
    write(sub, "menu_sub.tif");
    Picture drop(12, 8);
    drop.Arrow(true, kMark);
    write(drop, "menu_arrow.tif");

    static const char* const dialog[9] = {"tl", "t", "tr", "l", "m", "r", "bl", "b", "br"};
    FramePieces(out, "dialog_", 4, true, dialog, ok);
    // The list popup frames have no middle piece.
    static const char* const popup[9] = {"lt", "t", "rt", "l", nullptr, "r", "lb", "b", "rb"};
    FramePieces(out, "listpopup_menu_", 3, false, popup, ok);
    FramePieces(out, "listpopup_windows_", 5, true, popup, ok);

    Picture calculator(24, 24, kFace);
    calculator.Frame(0, 0, 24, 24, kEdgeLight, kEdgeDark);
    calculator.Fill(3, 3, 21, 8, kTitle);
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            calculator.Fill(3 + column * 6, 10 + row * 4, 7 + column * 6, 12 + row * 4, kMark);
    write(calculator, "calculator.tif");

    // The header buttons of the preference lists: arrows up and down, plus and minus.
    Picture down(16, 16);
    down.Arrow(true, kMark);
    write(down, "prefs_down.tif");
    Picture up(16, 16);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            up.Set(x, y, down.pixels[size_t(15 - y) * 16 + x]);
    write(up, "prefs_up.tif");
    Picture plus(16, 16);
    plus.Fill(7, 3, 9, 13, kMark);
    plus.Fill(3, 7, 13, 9, kMark);
    write(plus, "prefs_add.tif");
    Picture minus(16, 16);
    minus.Fill(3, 7, 13, 9, kMark);
    write(minus, "prefs_del.tif");
    // The custom fields editor's button that adds the chosen metadata key as a field: an arrow down
    // beside a plus.
    Picture fromList(40, 16);
    fromList.Fill(8, 2, 12, 9, kMark);
    for (int row = 0; row < 5; ++row)
        fromList.Fill(5 + row, 9 + row, 15 - row, 10 + row, kMark);
    fromList.Fill(27, 3, 29, 13, kMark);
    fromList.Fill(23, 7, 33, 9, kMark);
    write(fromList, "dialog_add_from_list.tif");

    // The badge of a media item's card while it is processed outside (a farm job, a comp
    // update): a round blue mark with two light arcs, drawn in the card's bottom-right corner.
    Picture update(14, 14);
    update.Disc(7, 7, 6.5f, kHot);
    update.Disc(7, 7, 4.5f, kMark);
    update.Disc(7, 7, 3, kHot);
    update.Fill(6, 0, 8, 14, kHot);
    write(update, "thumb_update.tif");

    // The cut view's mini-icons, 16 x 16: a ball per kind (status green, assignment blue, custom
    // amber, notes light; without notes a ring), brighter when hot, and the tab over an open one.
    struct MiconKind {
        const char* name;
        Rgba colour;
        bool ring;
    };
    const MiconKind micons[] = {{"status", {96, 176, 96, 255}, false},
                                {"assign", {96, 132, 196, 255}, false},
                                {"custom", {214, 170, 80, 255}, false},
                                {"info", {200, 204, 212, 255}, false},
                                {"noinfo", {200, 204, 212, 255}, true}};
    for (const MiconKind& kind : micons)
        for (bool hot : {false, true}) {
            Picture ball(16, 16);
            ball.Disc(8, 8, 6.5f, hot ? kMark : kind.colour);
            if (kind.ring) ball.Disc(8, 8, 4.5f, kClear);
            const std::string name = std::string("micon_") + kind.name + (hot ? "_hot.tif" : "_cold.tif");
            write(ball, name.c_str());
        }
    for (bool hot : {false, true}) {
        Picture tab(16, 16);
        tab.Fill(0, 0, 16, 16, hot ? kHot : kTitle);
        tab.Frame(0, 0, 16, 16, kEdgeLight, kEdgeDark);
        write(tab, hot ? "micon_tab_hot.tif" : "micon_tab_cold.tif");
    }

    // The transport bar's buttons: to the start, previous clip, previous frame, play and stop, next
    // frame, next clip and to the end; marks on a clear ground, 20 x 16.
    Picture play(20, 16);
    play.Arrow(false, kMark);
    write(play, "transport_play.tif");
    Picture stop(20, 16);
    stop.Fill(5, 3, 15, 13, kMark);
    write(stop, "transport_stop.tif");
    auto mirrored = [](const Picture& p) {
        Picture m(p.w, p.h);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x)
                m.Set(x, y, p.pixels[size_t(y) * p.w + (p.w - 1 - x)]);
        return m;
    };
    Picture nextFrame(20, 16);
    nextFrame.Arrow(false, kMark);
    nextFrame.Fill(14, 2, 16, 14, kMark);
    write(nextFrame, "transport_next_frame.tif");
    write(mirrored(nextFrame), "transport_prev_frame.tif");
    Picture nextClip(20, 16);
    nextClip.Arrow(false, kMark);
    nextClip.Fill(14, 0, 16, 16, kHot);
    write(nextClip, "transport_next_clip.tif");
    write(mirrored(nextClip), "transport_prev_clip.tif");
    Picture nextAll(20, 16);
    nextAll.Arrow(false, kMark);
    nextAll.Fill(14, 0, 18, 16, kMark);
    write(nextAll, "transport_next_all.tif");
    write(mirrored(nextAll), "transport_prev_all.tif");
    // The title band of the transport bar's field frames: left, middle (stretched) and right.
    Picture frameLeft(6, 9, kTitle), frameMid(4, 9, kTitle), frameRight(6, 9, kTitle);
    for (Picture* piece : {&frameLeft, &frameMid, &frameRight})
        for (int x = 0; x < piece->w; ++x)
            piece->Set(x, 0, kEdgeLight), piece->Set(x, 8, kEdgeDark);
    for (int y = 0; y < 9; ++y)
        frameLeft.Set(0, y, kEdgeLight), frameRight.Set(5, y, kEdgeDark);
    write(frameLeft, "listpopup_frame_l.tif");
    write(frameMid, "listpopup_frame_m.tif");
    write(frameRight, "listpopup_frame_r.tif");

    // The track lane's media of the current clip, tinted by the skin: the used part (a light
    // wash), the whole media (its top and bottom edges) and the whole media while a slip is
    // offered (edges and a middle line).
    constexpr Rgba kWhite{255, 255, 255, 255};
    write(Picture(4, 11, Rgba{255, 255, 255, 110}), "track_media_used.tif");
    Picture media(4, 11);
    media.Fill(0, 0, 4, 1, kWhite);
    media.Fill(0, 10, 4, 11, kWhite);
    write(media, "track_media.tif");
    media.Fill(0, 5, 4, 6, kWhite);
    write(media, "track_media_slip.tif");
    // The dissolve pieces, tinted by the skin: the wedge that ends a clip's front dissolve (right
    // piece) and starts its end dissolve (left piece), and the stretched wash between.
    Picture dissolveLeft(6, 16), dissolveRight(6, 16);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 16; ++y) {
            const auto alpha = uint8_t(255 - x * 30);
            dissolveLeft.Set(x, y, Rgba{255, 255, 255, alpha});
            dissolveRight.Set(5 - x, y, Rgba{255, 255, 255, alpha});
        }
    write(dissolveLeft, "track_dissolve_l.tif");
    write(dissolveRight, "track_dissolve_r.tif");
    write(Picture(2, 16, Rgba{255, 255, 255, 90}), "track_dissolve_m.tif");
    // The timeline panel's dope strip stretches this over each clip and tints it.
    write(Picture(8, 8, Rgba{255, 255, 255, 255}), "dope_cut.tif");

    // The cut view's drop buttons, 40 x 24, white so that the skin's tints show as they are: a
    // bin with its lid (delete), two overlapping sheets (clone) and an arrow into a tray (drop).
    Picture trash(40, 24);
    trash.Fill(12, 2, 28, 4, kWhite);
    trash.Fill(18, 0, 22, 2, kWhite);
    trash.Fill(14, 6, 26, 24, kWhite);
    for (int x : {17, 20, 23})
        trash.Fill(x, 9, x + 1, 21, kClear);
    write(trash, "drop_trash.tif");
    Picture clone(40, 24);
    clone.Fill(10, 0, 24, 16, kWhite);
    clone.Fill(16, 8, 30, 24, kWhite);
    clone.Fill(18, 10, 28, 22, kClear);
    write(clone, "drop_clone.tif");
    Picture dropInto(40, 24);
    dropInto.Fill(18, 0, 22, 10, kWhite);
    for (int i = 0; i < 7; ++i)
        dropInto.Fill(14 + i, 10 + i, 26 - i, 11 + i, kWhite);
    dropInto.Fill(8, 18, 32, 20, kWhite);
    dropInto.Fill(8, 12, 10, 20, kWhite);
    dropInto.Fill(30, 12, 32, 20, kWhite);
    write(dropInto, "drop_drop.tif");

    // The paint tool's swatches: a colour square, the same crossed out for erasing, the marker.
    const struct {
        const char* name;
        Rgba colour;
    } paints[] = {{"red", {230, 50, 50, 255}}, {"green", {50, 210, 70, 255}}, {"blue", {60, 90, 235, 255}}};
    for (const auto& paint : paints) {
        Picture swatch(16, 16, paint.colour);
        swatch.Frame(0, 0, 16, 16, kEdgeLight, kEdgeDark);
        write(swatch, (std::string("paint_") + paint.name + ".tif").c_str());
        for (int i = 2; i < 14; ++i)
            swatch.Set(i, i, kMark), swatch.Set(15 - i, i, kMark);
        write(swatch, (std::string("paint_delete_") + paint.name + ".tif").c_str());
    }
    Picture marker(20, 20);
    marker.Frame(0, 0, 20, 20, kMark, kMark);
    marker.Frame(1, 1, 19, 19, kMark, kMark);
    write(marker, "paint_selected.tif");

    // The menu bar's icons, 22 x 22 in the light mark colour: a speaker with its sound waves
    // (sound on) or crossed out (muted), a split colour square (the viewer's colour adjustment), two
    // overlapping frames (version compare), three colour bars (the clip's colour adjustment), two
    // offset frames (stereo adjustment), crop corners (stereo crop) and text lines (metadata).
    Picture speaker(22, 22);
    speaker.Fill(3, 8, 7, 14, kMark);
    for (int i = 0; i < 5; ++i)
        speaker.Fill(7 + i, 8 - i, 8 + i, 14 + i, kMark);
    Picture sound = speaker, mute = speaker;
    for (int y = 6; y < 16; ++y)
        sound.Set(y == 6 || y == 15 ? 15 : 16, y, kMark);
    for (int y = 3; y < 19; ++y)
        sound.Set(y < 6 || y > 15 ? 18 : 19, y, kMark);
    for (int i = 0; i < 8; ++i)
        mute.Set(13 + i, 7 + i, kMark), mute.Set(20 - i, 7 + i, kMark);
    write(sound, "menubar_sound.tif");
    write(mute, "menubar_mute.tif");
    Picture adjust(22, 22);
    adjust.Fill(3, 3, 11, 19, Rgba{230, 120, 60, 255});
    adjust.Fill(11, 3, 19, 19, Rgba{60, 130, 230, 255});
    adjust.Frame(3, 3, 19, 19, kMark, kMark);
    write(adjust, "menubar_color_adjust.tif");
    Picture compare(22, 22);
    compare.Frame(2, 4, 14, 16, kMark, kMark);
    compare.Frame(8, 7, 20, 19, kMark, kMark);
    write(compare, "menubar_version_compare.tif");
    Picture bars(22, 22);
    bars.Fill(4, 5, 8, 17, Rgba{230, 70, 70, 255});
    bars.Fill(9, 5, 13, 17, Rgba{70, 210, 90, 255});
    bars.Fill(14, 5, 18, 17, Rgba{80, 110, 235, 255});
    write(bars, "menubar_clip_color_adjust.tif");
    Picture stereo(22, 22);
    stereo.Frame(2, 5, 13, 15, Rgba{230, 70, 70, 255}, Rgba{230, 70, 70, 255});
    stereo.Frame(9, 7, 20, 17, Rgba{70, 200, 220, 255}, Rgba{70, 200, 220, 255});
    write(stereo, "menubar_clip_stereo_adjust.tif");
    Picture crop(22, 22);
    crop.Fill(5, 2, 7, 17, kMark);
    crop.Fill(5, 15, 20, 17, kMark);
    crop.Fill(2, 5, 17, 7, kMark);
    crop.Fill(15, 5, 17, 20, kMark);
    write(crop, "menubar_clip_stereo_crop.tif");
    Picture lines(22, 22);
    for (int row = 0; row < 4; ++row)
        lines.Fill(4, 4 + 4 * row, row % 2 ? 14 : 18, 6 + 4 * row, kMark);
    write(lines, "menubar_clip_metadata.tif");

    if (!ok)
        std::fprintf(stderr, "ERROR: make_skin_pictures could not write every picture to %s\n", out.c_str());
    return ok ? 0 : 1;
}
