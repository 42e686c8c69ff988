// The Russian language module: the string table and the menu bar, nothing else. The program
// finds the one exported object by name; everything else here stays hidden.
#include "TextTable.h"

namespace {

// clang-format off
constexpr QuorlanTextEntry TEXTS[] = {
    {1, "Опции"},
    {2, "О программе"},
    {3, "Внимание!!!"},
    {4, "1. ВЫКЛЮЧИТЕ телефон!\r\n2. Подключите кабель к телефону.\r\n3. Нажмите кнопку "
        "\"Подключиться\"\r\n4. Если прошивальщик не начал заливаться автоматически, то нажмите "
        "кнопку ВКЛЮЧЕНИЯ на ТЕЛЕФОНЕ и удерживайте её пока не загорится подсветка!"},
    {6, "Телефон переведен в режим прошивания."},
    {8, "Скрыть"},
    {11, "Подключиться"},
    {14, "Скорость:"},
    {15, "COM порт:"},
    {17, "Флешер"},
    {22, "Отключиться"},
    {23, "Дампер"},
    {24, "Закрыть"},
    {26, "Выберите бин:"},
    {29, "Системный (8 Мб)"},
    {30, "Картинки (5 Мб)"},
    {31, "Данные (3 Мб)"},
    {33, "Используем %s, скорость %d, блок %d байт [%s]"},
    {34, "COM порт открыт"},
    {35, "Скорость порта %d"},
    {36, "Поток запущен"},
    {37, "Поток успешно закрыт"},
    {38, "COM порт закрыт"},
    {40, "Отправляю..."},
    {41, "Телефон переведен в режим загрузки!"},
    {42, "Сначала переведите телефон в режим загрузки!"},
    {43, "Brindlemark/Dumper"},
    {44, "ДАМПИМ !!!"},
    {45, "Файлы:"},
    {46, "Файл = %s, Оффсет = 0x%x"},
    {47, "ФЛЕШИМ !!!"},
    {48, "Затрачено времени %s"},
    {49, "Передача инициирована..."},
    {50, "Передача..."},
    {51, "Передача окончена!"},
    {53, "Прием инициирован"},
    {54, "Принимаю..."},
    {55, "Прием окончен!"},
    {56, "Флешинг инициирован"},
    {57, "Флешинг..."},
    {58, "Флешинг окончен!"},
    {59, "Блок:"},
    {71, "Ошибка открытия quorlan.res!"},
    {72, "Файл = %s, Оффсет = 0x%x, Размер = 0x%x"},
    {73, "Версия:"},
    {74, "Создана:"},
    {75, "Сделали:"},
    {76, "Благодарности высылайте через систему Webmoney:"},
};

// Entries run in menu order, and each popup's entries follow it with the second field one higher:
// the level-1 popup "Язык" is followed by two level-2 commands. Commands carry a nonzero last
// field, while popups and the separator carry 0, and the separator has no text.
constexpr QuorlanMenuItem MENU[] = {
    {QUORLAN_MENU_POPUP, 0, "Файл", 0},
    {QUORLAN_MENU_COMMAND, 1, "Выход", 32774},
    {QUORLAN_MENU_POPUP, 0, "Настройка", 0},
    {QUORLAN_MENU_COMMAND, 1, "Опции...", 32771},
    {QUORLAN_MENU_SEPARATOR, 1, nullptr, 0},
    {QUORLAN_MENU_POPUP, 1, "Язык", 0},
    {QUORLAN_MENU_COMMAND, 2, "English", 32785},
    {QUORLAN_MENU_COMMAND, 2, "Русский", 32779},
    {QUORLAN_MENU_POPUP, 0, "Справка", 0},
    {QUORLAN_MENU_COMMAND, 1, "О программе", 32772},
};
// clang-format on

}  // namespace

// extern "C" keeps the name unmangled so it can be found by name, and default visibility exports
// it while the anonymous namespace keeps both arrays internal. Both counts come from sizeof, so
// adding or removing an entry needs no edit here. TEXTS ids skip numbers (5, 7, 9 and more), so an
// entry's position in the array is not its id.
extern "C" __attribute__((visibility("default"))) const QuorlanTextTable quorlan_text_table = {
    QUORLAN_TEXT_TABLE_LAYOUT,    TEXTS, sizeof TEXTS / sizeof TEXTS[0], 129, MENU,
    sizeof MENU / sizeof MENU[0],
};
