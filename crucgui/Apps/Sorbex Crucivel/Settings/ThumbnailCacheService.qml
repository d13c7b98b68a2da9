// The thumbnail cache folder of the program.
pragma Singleton
import QtQuick 2.13
import QQCrucivel 1.0

QQThumbnailCacheService {}
