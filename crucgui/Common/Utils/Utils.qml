// Small helpers shared by the views.
pragma Singleton
import QtQuick 2.13

QtObject {
    // The file-dialog filters of the image formats the codecs read: all of
    // them, then one per format ("Readable" of the surfaces I/O service's
    // format kinds, which QML reaches only by value).
    readonly property int readableFormats: 0
    function imageNameFilters() {
        const filters = SurfacesIOUtils.comprehensiveAndSpecificFileDialogFilters_for_allFormats(readableFormats)
        // The readers name a suffix once for each format that takes it (the
        // PNM family's plain and raw forms): the dialog shows each once.
        // The list is read by index: the engine's iterator over a C++ list
        // (Array.from, for-of, spread) hands out texts its collector may
        // already have taken back.
        const shown = []
        for (let i = 0; i < filters.length; ++i) {
            const filter = filters[i]
            const open = filter.lastIndexOf("(")
            if (open < 0 || !filter.endsWith(")")) {
                shown.push(filter)
                continue
            }
            const patterns = []
            filter.substring(open + 1, filter.length - 1).split(" ").forEach(function (pattern) {
                if (pattern.length > 0 && patterns.indexOf(pattern) < 0)
                    patterns.push(pattern)
            })
            shown.push(filter.substring(0, open + 1) + patterns.join(" ") + ")")
        }
        return shown
    }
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
    // The numbers of a parameter value: a number, an array, a vector (2 to
    // 4 components, whose `length` is a method) or a colour (its red, green
    // and blue).
    function toComponents(value) {
        if (value === undefined || value === null)
            return [0]
        if (Array.isArray(value))
            return value.map(Number)
        if (typeof value === "object" && value.x !== undefined && value.y !== undefined) {
            const result = [value.x, value.y]
            if (value.z !== undefined)
                result.push(value.z)
            if (value.w !== undefined)
                result.push(value.w)
            return result
        }
        if (typeof value === "object" && value.r !== undefined && value.g !== undefined && value.b !== undefined)
            return [value.r, value.g, value.b]
        if (typeof value === "object" && typeof value.length === "number") {
            const list = []
            for (let i = 0; i < value.length; ++i)
                list.push(Number(value[i]))
            return list
        }
        return [Number(value)]
    }
    // A value of the same kind as `template` made of `components`.
    function fromComponents(template, components) {
        if (typeof template === "object" && template !== null && !Array.isArray(template) && template.x !== undefined) {
            switch (components.length) {
            case 2: return Qt.vector2d(components[0], components[1])
            case 3: return Qt.vector3d(components[0], components[1], components[2])
            default: return Qt.vector4d(components[0], components[1], components[2], components[3])
            }
        }
        if (typeof template === "object" && template !== null && !Array.isArray(template) && template.r !== undefined)
            return Qt.rgba(components[0], components[1], components[2], 1)
        if (typeof template === "object" && template !== null)
            return components
        return components[0]
    }
}
