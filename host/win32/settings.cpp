// The settings in the registry as text ("Race": "new" or the number, "Pace": "pc98" or
// "display"), and the dialog that changes them.
#include "host/win32/settings.hpp"

#include "host/common/parse.hpp"
#include "host/common/wide_text.hpp"
#include "host/win32/resource.h"

#include <windows.h>

#include <string>

namespace korvax::host {

namespace {

// Keeps the screensaver's choices as two text values under one registry key, and lets a dialog
// edit them. Loading starts from the defaults and replaces only what it can read, so a first run
// needs nothing stored. The dialog fills its controls from a load, and on OK checks them, then
// stores them. A run uses the same load and copies the result into the program's options.
const wchar_t* const KEY = L"Software\\KORVAX";

std::string read_text(HKEY key, const wchar_t* name) {
    wchar_t value[64] = {};
    // One character is held back for the terminator added below. A longer value makes the query
    // fail and so reads as missing.
    DWORD bytes = sizeof value - sizeof(wchar_t), type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    // Registry text may be stored without its terminator. `bytes` now holds the size read, at most
    // 126, so the index is at most 63, the last element.
    value[bytes / sizeof(wchar_t)] = 0;
    return utf8_text(value);
}

bool write_text(HKEY key, const wchar_t* name, const std::string& text) {
    const std::wstring value = wide_text(text);
    // The size is in bytes and includes the terminator: "new" is stored as 8.
    return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                          DWORD((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

} // namespace

SaverSettings load_settings() {
    SaverSettings s;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, KEY, 0, KEY_READ, &key) != ERROR_SUCCESS) return s;
    int64_t race = 0;
    // "new" is no number, so it fails here and leaves the default of a new race standing.
    if (parse_whole(read_text(key, L"Race"), 0, 65535, race)) {
        s.new_race = false;
        s.race = uint16_t(race);
    }
    s.display_rate = read_text(key, L"Pace") == "display";
    RegCloseKey(key);
    return s;
}

bool store_settings(const SaverSettings& s) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return false;
    // The second write is tried only if the first succeeded; if it then fails, the new race is
    // already stored.
    const bool ok = write_text(key, L"Race", s.new_race ? "new" : std::to_string(s.race)) &&
                    write_text(key, L"Pace", s.display_rate ? "display" : "pc98");
    RegCloseKey(key);
    return ok;
}

void apply_settings(const SaverSettings& s, Options& options) {
    if (!s.new_race) {
        options.seed_given = true;
        options.seed = s.race;
    }
    options.hz_display = s.display_rate;
}

namespace {

void show(HWND dialog, const SaverSettings& s) {
    if (!s.new_race) SetDlgItemInt(dialog, IDC_RACE, s.race, FALSE);
    CheckRadioButton(dialog, IDC_NEW_RACE, IDC_RACE_NUMBER,
                     s.new_race ? IDC_NEW_RACE : IDC_RACE_NUMBER);
    CheckRadioButton(dialog, IDC_PC98_PACE, IDC_DISPLAY_PACE,
                     s.display_rate ? IDC_DISPLAY_PACE : IDC_PC98_PACE);
    // Five digits are enough for 65535 but still admit 99999, so the range is checked again on OK.
    SendDlgItemMessageW(dialog, IDC_RACE, EM_LIMITTEXT, 5, 0);
}

// What the dialog shows, when it makes sense: a race number from 0 to 65535.
bool taken(HWND dialog, SaverSettings& s) {
    s.new_race = IsDlgButtonChecked(dialog, IDC_NEW_RACE) == BST_CHECKED;
    s.display_rate = IsDlgButtonChecked(dialog, IDC_DISPLAY_PACE) == BST_CHECKED;
    // With a new race the number field is not read, so whatever is left in it can't block OK.
    if (s.new_race) return true;
    wchar_t text[16] = {};
    GetDlgItemTextW(dialog, IDC_RACE, text, 16);
    int64_t race = 0;
    if (!parse_whole(utf8_text(text), 0, 65535, race)) return false;
    s.race = uint16_t(race);
    return true;
}

INT_PTR CALLBACK settings_proc(HWND dialog, UINT message, WPARAM w, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        show(dialog, load_settings());
        // The number is what one comes to change: typing it picks a race of that number.
        SetFocus(GetDlgItem(dialog, IDC_RACE));
        // FALSE tells the dialog manager that the focus is already set; TRUE would let it move the
        // focus to its own default control.
        return FALSE;
    case WM_COMMAND:
        // The focus test tells typing from the number that `show` fills in, which also raises
        // EN_CHANGE and should not by itself change the chosen button.
        if (LOWORD(w) == IDC_RACE && HIWORD(w) == EN_CHANGE &&
            GetFocus() == GetDlgItem(dialog, IDC_RACE))
            CheckRadioButton(dialog, IDC_NEW_RACE, IDC_RACE_NUMBER, IDC_RACE_NUMBER);
        if (LOWORD(w) == IDOK) {
            SaverSettings s;
            if (!taken(dialog, s)) {
                MessageBoxW(dialog, L"The race number is a whole number from 0 to 65535.",
                            L"KORVAX", MB_OK | MB_ICONEXCLAMATION);
                SetFocus(GetDlgItem(dialog, IDC_RACE));
                // The dialog stays open so that the number can be corrected.
                return TRUE;
            }
            if (!store_settings(s)) {
                MessageBoxW(dialog, L"The settings could not be stored in the registry.", L"KORVAX",
                            MB_OK | MB_ICONERROR);
                // The value given to EndDialog becomes the exit status, so a failed store ends the
                // program with 1, while OK and Cancel end it with 0.
                EndDialog(dialog, 1);
                return TRUE;
            }
            EndDialog(dialog, 0);
            return TRUE;
        }
        if (LOWORD(w) == IDCANCEL) {
            EndDialog(dialog, 0);
            return TRUE;
        }
        break;
    default: break;
    }
    return FALSE;
}

} // namespace

int run_settings_dialog(uint64_t owner) {
    HWND parent = owner != 0 ? reinterpret_cast<HWND>(uintptr_t(owner)) : nullptr;
    // A handle whose window has gone is dropped, and the dialog opens without an owner instead of
    // failing.
    if (parent != nullptr && !IsWindow(parent)) parent = nullptr;
    const INT_PTR result = DialogBoxParamW(
        GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_SETTINGS), parent, settings_proc, 0);
    // DialogBoxParamW gives -1 when the dialog can't be created, which becomes exit status 1.
    return result < 0 ? 1 : int(result);
}

} // namespace korvax::host
