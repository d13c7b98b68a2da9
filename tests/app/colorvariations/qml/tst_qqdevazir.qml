import QtQuick 2.12
import QtTest 1.12
import QQCrucivel 1.0

TestCase {
    id: testCase
    name: "QQDevazir"
    when: windowShown

    Component { id: devazirComponent; QQDevazir {} }
    Component { id: spyComponent; SignalSpy {} }

    function createItem() {
        var item = createTemporaryObject(devazirComponent, testCase)
        verify(item !== null)
        return item
    }
    function spyOn(item, signalName) {
        return createTemporaryObject(spyComponent, testCase, { target: item, signalName: signalName })
    }
    function texts(colours) {
        var result = []
        for (var i = 0; i < colours.length; ++i)
            result.push(String(colours[i]))
        return result
    }
    function waitReady(item) {
        tryVerify(function() { return item.isReady }, 30000)
    }
    // An item showing the colours of a photograph.
    function extractedItem(photo, count) {
        var item = createItem()
        item.nbColorsToExtract = count
        waitReady(item)
        item.filePaths = [fixture.photo(photo)]
        waitReady(item)
        compare(item.colorsExtracted.length, count)
        return item
    }

    function test_aNewItemWaitsForItsSettings() {
        var item = createItem()
        var ready = spyOn(item, "isReadyChanged")
        compare(item.isReady, true)
        compare(item.nbColorsToExtract, 4)
        compare(item.colorStrategy, ExtractionStrategy.Deepness)
        compare(item.sortByHue, true)
        compare(item.onePresetPerColor, false)
        compare(item.resultLibraryIndex, -1)
        compare(item.colorsExtracted.length, 0)
        compare(item.filePaths.length, 0)
        compare(ExtractionStrategy.Representative, 0)
        compare(ExtractionStrategy.Segmentation, 7)
        compare(SortingStrategy.NATURAL, 0)
        compare(SortingStrategy.HUE, 1)
        verify(fixture.settle())
        compare(ready.count, 0)
    }

    function test_theColoursOfADroppedImage() {
        var item = createItem()
        var ready = spyOn(item, "isReadyChanged")
        var colours = spyOn(item, "colorsExtractedChanged")
        var paths = spyOn(item, "filePathsChanged")
        item.filePaths = fixture.photo("coffee.png")
        compare(paths.count, 1)
        compare(item.filePaths.length, 1)
        compare(item.isReady, false)
        compare(ready.count, 1)
        waitReady(item)
        compare(ready.count, 2)
        compare(colours.count, 1)
        compare(texts(item.colorsExtracted), texts(fixture.extract(fixture.photo("coffee.png"), 4, 4, true)))
        // The same value again is a change all the same.
        item.nbColorsToExtract = 4
        compare(item.isReady, false)
        waitReady(item)
        compare(ready.count, 4)
    }

    function test_changesDuringAnExtractionCauseOneMoreWithTheLastValues() {
        var item = createItem()
        var ready = spyOn(item, "isReadyChanged")
        var colours = spyOn(item, "colorsExtractedChanged")
        item.filePaths = [fixture.photo("astronaut.png")]
        item.nbColorsToExtract = 6
        item.colorStrategy = ExtractionStrategy.Purity
        item.sortByHue = false
        item.nbColorsToExtract = 3
        compare(ready.count, 1)
        tryCompare(ready, "count", 4, 30000)
        verify(fixture.settle())
        compare(ready.count, 4)
        compare(colours.count, 2)
        compare(item.isReady, true)
        compare(texts(item.colorsExtracted),
                texts(fixture.extract(fixture.photo("astronaut.png"), 3, ExtractionStrategy.Purity, false)))
    }

    function test_extractionsThatEndAtOnceKeepTheColours_data() {
        return [
            { tag: "no file", paths: [] },
            { tag: "no colour", count: 0 },
        ]
    }
    function test_extractionsThatEndAtOnceKeepTheColours(data) {
        var item = extractedItem("chelsea.png", 3)
        var before = texts(item.colorsExtracted)
        var ready = spyOn(item, "isReadyChanged")
        var colours = spyOn(item, "colorsExtractedChanged")
        if (data.paths !== undefined)
            item.filePaths = []
        else
            item.nbColorsToExtract = data.count
        // Not ready until the end arrives, which is then told once.
        compare(item.isReady, false)
        compare(ready.count, 1)
        waitReady(item)
        verify(fixture.settle())
        compare(ready.count, 2)
        compare(colours.count, 0)
        compare(texts(item.colorsExtracted), before)
    }

    // An image the readers cannot read is refused with the reason, neither
    // extracted nor pictured; what the item showed stays, and images given
    // beside it are taken.
    function test_imagesTheReadersRefuseAreNotKept_data() {
        return [
            { tag: "cut off", file: "cut" },
            { tag: "missing", file: "missing" },
        ]
    }
    // What the readers log of a cut-off PNG, at each read.
    function expectReadersWarnings(data) {
        if (data.file !== "cut")
            return
        // One line for the refusal, with the reader's reason.
        ignoreWarning("QQDevazir >> The image \"cut.png\" could not be read: the file ends before its image does.")
    }
    function test_imagesTheReadersRefuseAreNotKept(data) {
        var refused = data.file === "cut" ? fixture.cut() : fixture.missing()
        var name = data.file === "cut" ? "cut.png" : "none.png"
        var item = extractedItem("chelsea.png", 3)
        var before = texts(item.colorsExtracted)
        compare(item.previews.length, 1)
        var previewBefore = item.previews[0]
        var ready = spyOn(item, "isReadyChanged")
        var paths = spyOn(item, "filePathsChanged")
        expectReadersWarnings(data)
        item.filePaths = [refused]
        compare(item.isReady, true)
        compare(ready.count, 0)
        compare(paths.count, 0)
        compare(item.filePaths, [fixture.photo("chelsea.png")])
        compare(item.previews, [previewBefore])
        verify(item.message.indexOf("The image \"" + name + "\" could not be read: ") === 0, item.message)
        verify(fixture.settle())
        compare(texts(item.colorsExtracted), before)

        expectReadersWarnings(data)
        item.filePaths = [refused, fixture.photo("coffee.png")]
        compare(item.filePaths, [fixture.photo("coffee.png")])
        compare(item.previews.length, 1)
        waitReady(item)
        compare(texts(item.colorsExtracted), texts(fixture.extract(fixture.photo("coffee.png"), 3, 4, true)))
        // The extraction went well and the refusal is still told.
        verify(item.message.indexOf(name) >= 0, item.message)
        item.filePaths = [fixture.photo("chelsea.png")]
        waitReady(item)
        compare(item.message, "")
    }

    // The pictures of the images are the ones the program read, at most three.
    Component { id: pictureComponent; Image { asynchronous: true } }
    function test_thePicturesOfTheImagesAreTheProgramsOwn() {
        var item = createItem()
        item.filePaths = [fixture.photo("coffee.png"), fixture.photo("chelsea.png"), fixture.photo("astronaut.png"),
                          fixture.photo("camera.png")]
        compare(item.filePaths.length, 4)
        compare(item.previews.length, 3)
        var picture = createTemporaryObject(pictureComponent, testCase, { source: item.previews[0] })
        tryCompare(picture, "status", Image.Ready, 10000)
        // coffee.png is 600 x 400: its picture is 128 high.
        compare(picture.implicitHeight, 128)
        compare(picture.implicitWidth, 192)
        waitReady(item)
    }

    function test_settingsThatStartNoExtraction() {
        var item = createItem()
        var ready = spyOn(item, "isReadyChanged")
        var preset = spyOn(item, "onePresetPerColorChanged")
        item.onePresetPerColor = true
        item.singleVariationName = "color_extraction"
        item.multipleVariationName = "color_extraction_%1"
        item.variationComposition = "%1 - %2"
        compare(preset.count, 1)
        compare(item.onePresetPerColor, true)
        compare(item.singleVariationName, "color_extraction")
        compare(item.multipleVariationName, "color_extraction_%1")
        compare(item.variationComposition, "%1 - %2")
        verify(fixture.settle())
        compare(ready.count, 0)
    }

    function test_variationsOfTheItemsMaterial() {
        var item = extractedItem("coffee.png", 3)
        item.singleVariationName = "color_extraction"
        item.multipleVariationName = "color_extraction_%1"
        item.variationComposition = "%1 - %2"
        var generated = spyOn(item, "variationsGenerated")

        // No material: nothing happens.
        item.generateVariations()
        compare(generated.count, 0)
        compare(item.resultLibraryIndex, -1)

        item.assetRef = fixture.painted()
        verify(item.assetRef !== null)
        item.generateVariations()
        compare(generated.count, 1)
        compare(item.resultLibraryIndex, 0)
        compare(fixture.resultCount(), 1)
        compare(fixture.idOf(item.getDevazirCollectionReference()), "collection://devazirworkspace/Devazir results")

        item.removeVariation(1)
        item.removeVariation(-1)
        compare(fixture.resultCount(), 1)
        item.removeVariation(0)
        compare(fixture.resultCount(), 0)
        item.generateVariations()
        compare(item.resultLibraryIndex, 0)
        item.onePresetPerColor = true
        item.generateVariations()
        compare(generated.count, 3)
        compare(fixture.resultCount(), 4)
        item.clearVariations()
        compare(fixture.resultCount(), 0)

        compare(item.message, "")

        // An image is no material: the item says why nothing was made.
        item.assetRef = fixture.image()
        item.generateVariations()
        compare(generated.count, 4)
        compare(item.resultLibraryIndex, -1)
        compare(item.message, "No variation was made: Only materials, stacks and collections of them can be varied.")
        // The next generation that makes one clears it.
        item.assetRef = fixture.painted()
        item.generateVariations()
        compare(item.message, "")
    }

    // Fewer colours than asked when the image holds fewer: the item says so,
    // and a count the image can give clears it; a file that is not there is
    // named.
    function test_fewerColoursThanAskedAreExplained() {
        var item = createItem()
        item.nbColorsToExtract = 6
        waitReady(item)
        var messages = spyOn(item, "messageChanged")
        item.filePaths = [fixture.photo("checker_bilevel.png")]
        waitReady(item)
        var found = item.colorsExtracted.length
        verify(found >= 1 && found < 6, "colours: " + found)
        compare(item.message, found === 1 ? "The image holds 1 distinct colour, fewer than the 6 asked."
                                          : "The image holds " + found + " distinct colours, fewer than the 6 asked.")
        compare(messages.count, 1)
        item.nbColorsToExtract = found
        waitReady(item)
        compare(item.colorsExtracted.length, found)
        compare(item.message, "")
        item.filePaths = [fixture.missing()]
        compare(item.message, "The image \"none.png\" could not be read: there is no such file.")
    }

    function test_variationsDuringAnExtractionUseTheFinishedColours() {
        var item = extractedItem("astronaut.png", 2)
        item.clearVariations()
        item.onePresetPerColor = true
        item.singleVariationName = "color_extraction"
        item.multipleVariationName = "color_extraction_%1"
        item.variationComposition = "%1 - %2"
        item.assetRef = fixture.painted()
        item.nbColorsToExtract = 7
        compare(item.isReady, false)
        item.generateVariations()
        compare(item.resultLibraryIndex, 0)
        compare(fixture.resultCount(), 2)
        waitReady(item)
        item.clearVariations()
    }

    function test_anItemDestroyedDuringAnExtraction() {
        for (var i = 0; i < 3; ++i) {
            var item = devazirComponent.createObject(testCase)
            item.filePaths = [fixture.photo("rocket.jpg")]
            compare(item.isReady, false)
            item.destroy()
            wait(0)
        }
        fixture.finishExtractions()
        // A new item works as ever.
        var next = extractedItem("rocket.jpg", 2)
        compare(next.isReady, true)
    }
}
