#pragma once
// The messages the script editor control answers, by their published names and numbers, and the
// constants that travel with them. Colours travel as 0xBBGGRR; positions are byte offsets.

enum EditorMessage : unsigned {
    // Text.
    SCI_ADDTEXT = 2001,
    SCI_CLEARALL = 2004,
    SCI_GETLENGTH = 2006,
    SCI_GETCURRENTPOS = 2008,
    SCI_SETSAVEPOINT = 2014,
    SCI_MARKERLINEFROMHANDLE = 2017,
    SCI_GOTOLINE = 2024,
    SCI_GOTOPOS = 2025,
    SCI_STARTSTYLING = 2032,
    SCI_SETSTYLING = 2033,
    SCI_SETBUFFEREDDRAW = 2035,
    SCI_SETTABWIDTH = 2036,
    SCI_MARKERDEFINE = 2040,
    SCI_MARKERSETFORE = 2041,
    SCI_MARKERSETBACK = 2042,
    SCI_MARKERADD = 2043,
    SCI_MARKERDELETE = 2044,
    SCI_MARKERDELETEALL = 2045,
    SCI_MARKERGET = 2046,
    SCI_STYLECLEARALL = 2050,
    SCI_STYLESETFORE = 2051,
    SCI_STYLESETBACK = 2052,
    SCI_STYLESETSIZE = 2055,
    SCI_STYLESETFONT = 2056,
    SCI_STYLESETEOLFILLED = 2057,
    SCI_SETSELFORE = 2067,
    SCI_SETSELBACK = 2068,
    SCI_SETCARETFORE = 2069,
    SCI_SETHSCROLLBAR = 2130,
    SCI_GETREADONLY = 2140,
    SCI_GETLINE = 2153,
    SCI_GETLINECOUNT = 2154,
    SCI_GETMODIFY = 2159,
    SCI_LINEFROMPOSITION = 2166,
    SCI_SETREADONLY = 2171,
    SCI_EMPTYUNDOBUFFER = 2175,
    SCI_SETTEXT = 2181,
    SCI_GETTEXT = 2182,
    SCI_GETDIRECTFUNCTION = 2184,
    SCI_GETDIRECTPOINTER = 2185,
    SCI_SETCARETWIDTH = 2188,
    SCI_SETMARGINTYPEN = 2240,
    SCI_SETMARGINWIDTHN = 2242,
    SCI_SETWRAPMODE = 2268,
    SCI_TEXTWIDTH = 2276,
    SCI_SETVSCROLLBAR = 2280,
    SCI_APPENDTEXT = 2282,
    SCI_SETCURSOR = 2386,
    SCI_SETHOTSPOTSINGLELINE = 2421,
    SCI_ANNOTATIONSETTEXT = 2540,
    SCI_ANNOTATIONSETSTYLE = 2542,
    SCI_ANNOTATIONCLEARALL = 2547,
    SCI_ANNOTATIONSETVISIBLE = 2548,
    SCI_SETTECHNOLOGY = 2630,
    SCI_SETLEXER = 4001,
    SCI_COLOURISE = 4003,
    SCI_SETKEYWORDS = 4005,
};

// Marker symbols drawn as such; every other symbol number is drawn as a small square.
constexpr int SC_MARK_CIRCLE = 0;
constexpr int SC_MARK_SHORTARROW = 4;
// Margin types.
constexpr int SC_MARGIN_SYMBOL = 0;
constexpr int SC_MARGIN_NUMBER = 1;
// Lexers: none (the container styles the text) and Lua.
constexpr int SCLEX_CONTAINER = 0;
constexpr int SCLEX_LUA = 15;
// The default style, whose settings STYLECLEARALL copies to every style, and the line numbers' style.
constexpr int STYLE_DEFAULT = 32;
constexpr int STYLE_LINENUMBER = 33;
constexpr int STYLE_COUNT = 256;
constexpr int MARKER_COUNT = 32;
constexpr int MARGIN_COUNT = 3;
