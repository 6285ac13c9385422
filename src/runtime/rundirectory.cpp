/*
 * The application object must already exist, because it supplies the answer.
 */
#include "rundirectory.h"

#include <QCoreApplication>

QString RunDirectory() { return QCoreApplication::applicationDirPath(); }
