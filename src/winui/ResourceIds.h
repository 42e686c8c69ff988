/* The numbers of the window's resources: dialog templates, their controls, the menu commands, the
 * icon and the manifest. Read by the resource compiler (Quorlan.rc) and by the window's code, so
 * plain #defines only. A control id is unique within its template; several templates reuse the
 * same number for different controls, as the templates have always done. */
#pragma once

/* ---- Templates */
#define IDD_FLASHER 102
#define IDD_OPTIONS 103
#define IDD_WARNING 132
#define IDD_ABOUT 142
#define IDD_MAIN 145
#define IDD_SELECTOR 147
#define IDD_DUMPER 148

#define IDM_MAIN 129
#define IDI_PROGRAM 128

/* ---- Menu commands (menu 129) */
#define IDM_OPTIONS 32771
#define IDM_ABOUT 32772
#define IDM_EXIT 32774
#define IDM_RUSSIAN 32779
#define IDM_ENGLISH 32785
/* Our own, beside the specified ones: the log saved into a file. */
#define IDM_SAVE_LOG 32790

/* ---- Main window (145) */
#define IDC_MAIN_PROGRESS_BAR 1017
#define IDC_MAIN_LOG 1018
#define IDC_MAIN_PROGRESS_COUNTER 1029
#define IDC_MAIN_CONNECT 1041
#define IDC_MAIN_TABS 1042
#define IDC_MAIN_PROGRESS_LABEL 1044
/* Our own: the status line under the progress bar (region, percent, rate, time left, the job) */
#define IDC_MAIN_STATUS 1045

/* ---- Flasher and Dumper pages (102, 148) */
#define IDC_FILE1 1000
#define IDC_FILE2 1001
#define IDC_FILE3 1002
#define IDC_FILES_GROUP 1033
#define IDC_START 1049
#define IDC_BROWSE2 1050
#define IDC_BROWSE1 1051
#define IDC_BROWSE3 1053
/* Our own, on the Flasher page: the read-back after flashing and the backup before it */
#define IDC_VERIFY 1060
#define IDC_BACKUP 1061
#define IDC_BACKUP_FOLDER 1062
#define IDC_BACKUP_BROWSE 1063

/* ---- Region selector (147) */
#define IDC_SYSTEM_BOX 1021
#define IDC_IMAGE_BOX 1022
#define IDC_DATA_BOX 1023
#define IDC_SELECT_GROUP 1048

/* ---- Options (103) */
#define IDC_COM1 1001
#define IDC_COM2 1002
#define IDC_COM3 1004
#define IDC_COM4 1005
#define IDC_COM5 1006
#define IDC_COM6 1007
#define IDC_COM7 1008
#define IDC_COM8 1009
#define IDC_SPEED1 1010
#define IDC_SPEED2 1011
#define IDC_SPEED3 1012
#define IDC_SPEED_FASTEST 1013  // "Fastest", below the three speeds
#define IDC_PORT_GROUP 1038
#define IDC_SPEED_GROUP 1039
#define IDC_BLOCK_GROUP 1040
#define IDC_BLOCK1 1056
#define IDC_BLOCK2 1057
#define IDC_BLOCK3 1058
#define IDC_BLOCK4 1059
/* Our own: the ports present with their names, and the port the dialog will use */
#define IDC_PORTS_LABEL 1101
#define IDC_PORT_LIST 1102
#define IDC_PORT_CHOSEN 1103

/* ---- About (142) */
#define IDC_MAKER1 1000
#define IDC_MAKER2 1001
#define IDC_VERSION_TEXT 1033
#define IDC_BUILD_TEXT 1034
#define IDC_VERSION_LABEL 1064
#define IDC_BUILD_LABEL 1065
#define IDC_MADE_LABEL 1066
#define IDC_THANKS_LABEL 1067

/* ---- Warning (132) */
#define IDC_WARNING_TEXT 1000
#define IDC_HIDE 1030

#ifndef IDC_STATIC
#define IDC_STATIC (-1)
#endif
