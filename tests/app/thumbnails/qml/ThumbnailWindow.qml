import QtQuick 2.15
import Thumbnails 1.0

Item {
    ThumbnailGenerator {
        width: 512
        height: 512
    }
}
