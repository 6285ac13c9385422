#pragma once

class QCoreApplication;

/// Makes Qt's own texts Chinese, whatever the system's language: the buttons of message boxes
/// and the file dialog's labels and kinds of file ("文件夹") from Qt's catalog
/// (`qtbase_zh_CN.qm` among Qt's translations), and month and day names from the Chinese
/// locale. Returns false, and logs a warning, when
/// the catalog is missing; Qt's texts then stay English and the program runs on.
bool installChineseTranslations(QCoreApplication &app);
