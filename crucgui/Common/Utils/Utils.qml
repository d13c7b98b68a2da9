// Small helpers shared by the views.
pragma Singleton
import QtQuick 2.13

QtObject {
    // A byte count as a short text: "512 B", "1.5 KB", "2.0 GB".
    function formatSize(bytes) {
        if (bytes === undefined || bytes === null || bytes < 0 || isNaN(bytes))
            return "-"
        const units = ["B", "KB", "MB", "GB", "TB"]
        let value = bytes
        let unit = 0
        while (value >= 1024 && unit < units.length - 1) {
            value /= 1024
            ++unit
        }
        return unit === 0 ? value + " B" : value.toFixed(1) + " " + units[unit]
    }
    // The local path of a "file:" URL (text or url), other texts unchanged.
    function urlToPath(url) {
        const text = url.toString()
        if (!text.startsWith("file://"))
            return text
        return decodeURIComponent(text.substring(7))
    }
    // The last component of a path or URL.
    function baseName(path) {
        const text = path.toString().replace(/\/+$/, "")
        return text.substring(text.lastIndexOf("/") + 1)
    }
    function clamp(value, low, high) {
        return Math.min(high, Math.max(low, value))
    }
    // A side of a resolution from its power of two: 11 gives 2048.
    function resolutionFromLog(logSize) {
        return Math.pow(2, logSize)
    }
}
