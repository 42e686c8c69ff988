// quorlan.exe's resources as the program file holds them: every dialog template with its size,
// style and font and every control with its id, class, rectangle and style; the English string
// table and menu 129 equal to the program's table; the version record.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "EnglishTexts.h"
#include "TextTable.h"
#include "WindowDriver.h"
#include "win32/ResourceModule.h"

// After windows.h (through WindowDriver.h): the rich edit control's styles.
#include <richedit.h>

namespace quorlan::driver {
namespace {

std::wstring ProgramPath() {
    const char* exe = std::getenv("QUORLAN_WINDOW_EXE");
    return exe != nullptr ? Wide(exe) : std::wstring();
}

// Window class names are compared without regard to case, as the system does (the resource
// compiler writes them in capitals).
std::string Upper(std::string s) {
    for (char& c : s) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return s;
}

struct Item {
    int id;
    std::string kind;  // "Button", "Edit", ... or the class name
    int x, y, cx, cy;
    DWORD style;
    DWORD exStyle;
};

struct Template {
    int cx = 0, cy = 0;
    DWORD style = 0;
    int menu = 0;
    int pointSize = 0;
    std::string font;
    std::vector<Item> items;
};

// Reads a DLGTEMPLATEEX: its header, then each DLGITEMTEMPLATEEX on a four-byte boundary.
class TemplateReader {
public:
    // Holds a view of the template bytes without copying or owning them, so they must stay valid
    // while Read runs; for a loaded resource they stay with the module until FreeLibrary.
    TemplateReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // Fills `t` from the template in one forward pass. It returns false when the header is not the
    // extended form, or when an item, with its creation data, runs past the end.
    bool Read(Template& t) {
        // The two words must be 1 and then 0xFFFF. `||` evaluates left to right and stops early,
        // so the words are read in order, and a wrong first word is never followed by a second
        // read.
        if (Word() != 1 || Word() != 0xFFFF) {
            return false;  // not the extended form
        }
        Dword();  // help id
        Dword();  // extended style
        t.style = Dword();
        // This count drives the item loop below. A count larger than the data only shows up later,
        // as pos_ passing size_.
        const int count = Word();
        Word();
        Word();  // x, y
        t.cx = Word();
        t.cy = Word();
        // A menu named by a string, or no menu at all, both come back as 0. Only a numbered menu
        // gives its number.
        t.menu = SzOrOrd(nullptr);
        SzOrOrd(nullptr);  // class
        SzOrOrd(nullptr);  // title
        // The point size, weight, italic/charset word and face name exist only when the style
        // carries DS_SETFONT. Without it, pointSize stays 0 and font stays empty.
        if ((t.style & DS_SETFONT) != 0) {
            t.pointSize = Word();
            Word();  // weight
            Word();  // italic and charset
            std::string font;
            SzOrOrd(&font);
            t.font = font;
        }
        for (int i = 0; i < count; ++i) {
            // Every item starts on a four-byte boundary, counted from the start of the data. For
            // example, an item that would start at offset 13 is read from 16.
            Align();
            Item item{};
            Dword();  // help id
            item.exStyle = Dword();
            item.style = Dword();
            // Positions are signed 16-bit, so a control left of or above the dialog comes out
            // negative, while the width and height are read as unsigned.
            item.x = static_cast<std::int16_t>(Word());
            item.y = static_cast<std::int16_t>(Word());
            item.cx = Word();
            item.cy = Word();
            // The id is a full 32-bit value taken as signed, so 0xFFFFFFFF becomes -1 rather than
            // a large positive number.
            item.id = static_cast<int>(static_cast<std::int32_t>(Dword()));
            std::string kind;
            const int ordinal = SzOrOrd(&kind);
            static const std::map<int, std::string> kClasses = {
                {0x80, "Button"},  {0x81, "Edit"},      {0x82, "Static"},
                {0x83, "ListBox"}, {0x84, "ScrollBar"}, {0x85, "ComboBox"}};
            // A class given by ordinal is mapped to its predefined name, and at() throws
            // std::out_of_range for an ordinal outside 0x80..0x85. Both names go through Upper, so
            // "Button" and "BUTTON" compare equal.
            item.kind = Upper(ordinal != 0 ? kClasses.at(ordinal) : kind);
            SzOrOrd(nullptr);  // title
            // The creation-data word counts the bytes that follow it. They are skipped unread.
            const int extra = Word();
            pos_ += static_cast<std::size_t>(extra);
            t.items.push_back(item);
            // This is only checked after the item has been pushed, so a template that overruns
            // keeps its partial last item in `t`.
            if (pos_ > size_) {
                return false;
            }
        }
        return true;
    }

private:
    // Past the end it yields 0 but still advances pos_. An overrun therefore reads as zeros and is
    // caught only by the pos_ > size_ check.
    int Word() {
        std::uint16_t w = 0;
        if (pos_ + 2 <= size_) {
            std::memcpy(&w, data_ + pos_, 2);
        }
        pos_ += 2;
        return w;
    }
    DWORD Dword() {
        std::uint32_t d = 0;
        if (pos_ + 4 <= size_) {
            std::memcpy(&d, data_ + pos_, 4);
        }
        pos_ += 4;
        return d;
    }
    // Rounds pos_ up to the next multiple of four, for example 13 to 16 or 20 to 20.
    void Align() { pos_ = (pos_ + 3) & ~std::size_t{3}; }
    // An ordinal (its number), or a string (0, the string in `text`).
    int SzOrOrd(std::string* text) {
        // A first word of 0xFFFF means the next word is an ordinal. Any other value is the first
        // UTF-16 unit of a zero-terminated string, and a 0 first word is the empty string.
        const int first = Word();
        if (first == 0xFFFF) {
            // Returns the ordinal itself, so callers tell ordinals from strings by non-zero, and
            // an ordinal of 0 would look like a string.
            return Word();
        }
        std::wstring s;
        for (int c = first; c != 0; c = Word()) {
            s += static_cast<wchar_t>(c);
        }
        if (text != nullptr) {
            *text = Utf8(s);
        }
        return 0;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

class WindowResourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Loaded as data and image resource, so none of the program runs. An unset
        // QUORLAN_WINDOW_EXE gives an empty path, which fails here.
        module_ = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << "quorlan.exe did not load as data: " << GetLastError();
    }
    void TearDown() override {
        if (module_ != nullptr) {
            FreeLibrary(module_);
        }
    }
    // EXPECT is used instead of ASSERT because gtest's fatal assertions need a void function. A
    // missing or unreadable template comes back empty or partial, and the test's own checks then
    // fail on it.
    Template Load(int id) {
        Template t;
        // Type 5 is RT_DIALOG.
        HRSRC found = FindResourceW(module_, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
        EXPECT_NE(found, nullptr) << "no template " << id;
        if (found == nullptr) {
            return t;
        }
        const auto* data =
            static_cast<const std::uint8_t*>(LockResource(LoadResource(module_, found)));
        TemplateReader reader(data, SizeofResource(module_, found));
        EXPECT_TRUE(reader.Read(t)) << "template " << id << " does not read";
        return t;
    }
    HMODULE module_ = nullptr;
};

// Returns the first item with the id, or null. The pointer lives only as long as `t`.
const Item* Find(const Template& t, int id) {
    for (const Item& i : t.items) {
        if (i.id == id) {
            return &i;
        }
    }
    return nullptr;
}

struct Expected {
    int id;
    const char* kind;
    int x, y, cx, cy;
    DWORD styleBits;    // bits that must be set
    DWORD exStyleBits;  // extended bits that must be set
};

// For each expected control, the kind, position and size must match exactly. The styles only need
// to contain the listed bits, so 0 requires nothing. The ASSERT for a missing control ends this
// helper only, not the calling test.
void ExpectControls(const Template& t, const std::vector<Expected>& controls, int templateId) {
    for (const Expected& e : controls) {
        const Item* item = Find(t, e.id);
        ASSERT_NE(item, nullptr) << "template " << templateId << " has no control " << e.id;
        EXPECT_EQ(item->kind, Upper(e.kind)) << templateId << "/" << e.id;
        EXPECT_EQ(item->x, e.x) << templateId << "/" << e.id;
        EXPECT_EQ(item->y, e.y) << templateId << "/" << e.id;
        EXPECT_EQ(item->cx, e.cx) << templateId << "/" << e.id;
        EXPECT_EQ(item->cy, e.cy) << templateId << "/" << e.id;
        EXPECT_EQ(item->style & e.styleBits, e.styleBits) << templateId << "/" << e.id;
        EXPECT_EQ(item->exStyle & e.exStyleBits, e.exStyleBits) << templateId << "/" << e.id;
    }
}

void ExpectDialog(const Template& t, int cx, int cy, int templateId) {
    EXPECT_EQ(t.cx, cx) << templateId;
    EXPECT_EQ(t.cy, cy) << templateId;
    // Every dialog checked this way must use 8-point MS Sans Serif.
    EXPECT_EQ(t.pointSize, 8) << templateId;
    EXPECT_EQ(t.font, "MS Sans Serif") << templateId;
}

constexpr DWORD kFlat = BS_FLAT | WS_TABSTOP;
constexpr DWORD kFileEdit = ES_AUTOHSCROLL | ES_READONLY;

TEST_F(WindowResourcesTest, MainWindowTemplate) {
    const Template t = Load(145);
    ExpectDialog(t, 379, 230, 145);
    EXPECT_EQ(t.menu, 129);
    EXPECT_EQ(t.style & (WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER),
              static_cast<DWORD>(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | DS_CENTER));
    // Neither a sizing frame nor a maximize box is allowed, so the window keeps a fixed size.
    EXPECT_EQ(t.style & (WS_THICKFRAME | WS_MAXIMIZEBOX), 0u);
    ExpectControls(t,
                   {{1041, "Button", 4, 4, 80, 18, kFlat, 0},
                    {1042, "SysTabControl32", 4, 26, 370, 112, 0, WS_EX_TRANSPARENT},
                    {1018, "RichEdit20W", 4, 142, 366, 84,
                     ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | ES_DISABLENOSCROLL | WS_VSCROLL,
                     WS_EX_STATICEDGE},
                    {1017, "msctls_progress32", 88, 13, 286, 8, WS_BORDER, 0},
                    {1029, "Static", 297, 4, 76, 8, SS_RIGHT, 0},
                    {1044, "Static", 88, 4, 112, 8, SS_LEFT, 0}},
                   145);
    bool line = false;
    for (const Item& i : t.items) {
        // SS_ETCHEDHORZ is a type value, not a flag, so it is compared after masking with
        // SS_TYPEMASK. "STATIC" is in capitals because Read passes every kind through Upper.
        line = line || (i.kind == "STATIC" && (i.style & SS_TYPEMASK) == SS_ETCHEDHORZ &&
                        i.x == 0 && i.y == 0 && i.cx == 379 && i.cy == 1);
    }
    EXPECT_TRUE(line) << "no etched line under the menu";
}

TEST_F(WindowResourcesTest, PageTemplates) {
    for (int id : {102, 148}) {
        const Template t = Load(id);
        ExpectDialog(t, 292, 166, id);
        EXPECT_NE(t.style & WS_CHILD, 0u) << id;
        ExpectControls(t,
                       {{1033, "Button", 1, 4, 258, 56, BS_GROUPBOX, 0},
                        {1000, "Edit", 5, 15, 234, 12, kFileEdit, WS_EX_STATICEDGE},
                        {1051, "Button", 242, 14, 12, 13, kFlat, 0},
                        {1001, "Edit", 5, 29, 234, 12, kFileEdit, WS_EX_STATICEDGE},
                        {1050, "Button", 242, 28, 12, 13, kFlat, 0},
                        {1002, "Edit", 5, 43, 234, 12, kFileEdit, WS_EX_STATICEDGE},
                        {1053, "Button", 242, 43, 12, 13, kFlat, 0},
                        {1049, "Button", 43, 68, 176, 22, kFlat, 0}},
                       id);
    }
}

TEST_F(WindowResourcesTest, RegionSelectorTemplate) {
    const Template t = Load(147);
    ExpectDialog(t, 108, 94, 147);
    constexpr DWORD box = BS_AUTOCHECKBOX | BS_FLAT | BS_LEFT | WS_TABSTOP;
    ExpectControls(t,
                   {{1048, "Button", 4, 4, 102, 56, BS_GROUPBOX, 0},
                    {1021, "Button", 8, 15, 93, 13, box, 0},
                    {1022, "Button", 8, 29, 93, 13, box, 0},
                    {1023, "Button", 8, 43, 93, 13, box, 0}},
                   147);
}

TEST_F(WindowResourcesTest, OptionsTemplate) {
    const Template t = Load(103);
    EXPECT_EQ(t.cx, 191);
    EXPECT_EQ(t.font, "MS Sans Serif");
    EXPECT_EQ(t.style & WS_SYSMENU, 0u) << "no close box";
    // There is no 1003 in this list. The eight port buttons form two columns of four: i = 5 is
    // 1006, at x 48, y 13 + 10 × 1 = 23.
    const int ports[8] = {1001, 1002, 1004, 1005, 1006, 1007, 1008, 1009};
    for (int i = 0; i < 8; ++i) {
        const Item* b = Find(t, ports[i]);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->x, i < 4 ? 8 : 48) << ports[i];
        EXPECT_EQ(b->y, 13 + 10 * (i % 4)) << ports[i];
        // Only the first port button starts a group, so all eight act as one radio group.
        EXPECT_EQ((b->style & WS_GROUP) != 0, i == 0) << ports[i];
    }
    for (int i = 0; i < 3; ++i) {
        // The three buttons 1010..1012 form one column at x 98, ten units apart from y 13.
        const Item* b = Find(t, 1010 + i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->x, 98);
        EXPECT_EQ(b->y, 13 + 10 * i);
    }
    for (int i = 0; i < 4; ++i) {
        // The four buttons 1056..1059 form one column at x 152.
        const Item* b = Find(t, 1056 + i);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->x, 152);
        EXPECT_EQ(b->y, 13 + 10 * i);
    }
    ExpectControls(t,
                   {{1038, "Button", 4, 4, 81, 51, BS_GROUPBOX, 0},
                    {1039, "Button", 94, 4, 48, 51, BS_GROUPBOX, 0},
                    {1040, "Button", 150, 4, 37, 51, BS_GROUPBOX, 0}},
                   103);
    const Item* ok = Find(t, 1);
    ASSERT_NE(ok, nullptr);
    EXPECT_EQ(ok->cx, 50);
    EXPECT_EQ(ok->cy, 14);
}

TEST_F(WindowResourcesTest, AboutTemplate) {
    const Template t = Load(142);
    ExpectDialog(t, 208, 137, 142);
    EXPECT_EQ(t.style & WS_SYSMENU, 0u);
    ExpectControls(t,
                   {{1064, "Static", 5, 6, 32, 8, SS_RIGHT, 0},
                    {1033, "Edit", 40, 6, 50, 12, ES_READONLY, 0},
                    {1065, "Static", 7, 17, 30, 8, SS_RIGHT, 0},
                    {1034, "Edit", 40, 17, 50, 12, ES_READONLY, 0},
                    {1066, "Static", 6, 34, 198, 8, 0, 0},
                    {1000, "Edit", 18, 43, 161, 22, ES_MULTILINE | ES_READONLY, 0},
                    {1067, "Static", 6, 65, 198, 8, 0, 0},
                    {1001, "Edit", 18, 75, 137, 36, ES_MULTILINE | ES_READONLY, 0},
                    {1, "Button", 151, 118, 50, 14, BS_DEFPUSHBUTTON, 0}},
                   142);
}

TEST_F(WindowResourcesTest, WarningTemplate) {
    const Template t = Load(132);
    ExpectDialog(t, 293, 81, 132);
    EXPECT_EQ(t.style & WS_SYSMENU, 0u);
    ExpectControls(t,
                   {{1000, "Edit", 7, 6, 281, 45, ES_MULTILINE | ES_READONLY, 0},
                    {1030, "Button", 11, 61, 49, 10, BS_AUTOCHECKBOX, 0},
                    {1, "Button", 123, 59, 50, 14, BS_DEFPUSHBUTTON, 0}},
                   132);
    const Item* text = Find(t, 1000);
    ASSERT_NE(text, nullptr);
    // The warning text must be neither a tab stop nor bordered.
    EXPECT_EQ(text->style & (WS_TABSTOP | WS_BORDER), 0u);
}

TEST_F(WindowResourcesTest, EnglishStringsAndMenuAreTheProgramsTable) {
    const QuorlanTextTable& table = EnglishTextTable();
    // Each string id in the program's English table must load from the resource with the same
    // text.
    for (std::size_t i = 0; i < table.textCount; ++i) {
        EXPECT_EQ(win32::LoadResourceString(module_, table.texts[i].id), table.texts[i].text)
            << "text " << table.texts[i].id;
    }
    const std::vector<win32::ResourceMenuItem> menu = win32::LoadResourceMenu(module_, 129);
    // The menu is compared as a flat list of items, each with its kind, depth and command, in the
    // table's order.
    ASSERT_EQ(menu.size(), table.menuCount);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        const QuorlanMenuItem& e = table.menu[i];
        EXPECT_EQ(menu[i].kind, e.kind) << i;
        EXPECT_EQ(menu[i].depth, e.depth) << i;
        EXPECT_EQ(menu[i].command, e.command) << i;
        // A null text in the table stands for an empty text in the menu.
        EXPECT_EQ(menu[i].text, e.text != nullptr ? e.text : "") << i;
    }
}

TEST_F(WindowResourcesTest, VersionRecordIs1055) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(ProgramPath().c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<unsigned char> record(size);
    ASSERT_TRUE(GetFileVersionInfoW(ProgramPath().c_str(), 0, size, record.data()));
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // The root path "\\" gives the fixed VS_FIXEDFILEINFO block inside the record.
    ASSERT_TRUE(VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&info), &length));
    // Each DWORD holds two 16-bit parts, high part first: 0x00010000 is 1.0 and 0x00050005 is 5.5,
    // making 1.0.5.5.
    EXPECT_EQ(info->dwFileVersionMS, 0x00010000u);
    EXPECT_EQ(info->dwFileVersionLS, 0x00050005u);
}

}  // namespace
}  // namespace quorlan::driver
