/*
 * Upper-cases Qt's random UUID, as QUuid writes lower-case hex digits.
 */
#include "platform/Uuid.h"

#include <QUuid>

namespace kivo::Uuid {

std::string make() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
}

}  // namespace kivo::Uuid
