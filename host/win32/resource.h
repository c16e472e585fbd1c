// The numbers of the program's resources: the settings dialog and its controls.
#pragma once

#define IDS_DESCRIPTION 1
#define IDD_SETTINGS 100
#define IDC_NEW_RACE 101
#define IDC_RACE_NUMBER 102
#define IDC_RACE 103
#define IDC_PC98_PACE 104
#define IDC_DISPLAY_PACE 105
