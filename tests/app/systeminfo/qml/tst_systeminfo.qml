import QtQuick 2.12
import QtTest 1.12
import QQCrucivel 1.0

Item {
    id: root
    width: 100
    height: 100

    QQSystemInfo { id: systemInfo }

    TestCase {
        name: "SystemInfo"
        when: windowShown

        function test_aFileGivesItsVolumeAndSizes() {
            systemInfo.recomputePartitionInfo()
            var index = systemInfo.getPartitionIndexForFile(volumeFacts.fileUrl())
            verify(index >= 0)
            compare(index, volumeFacts.expectedIndex())
            compare(systemInfo.getPartitionHumanReadableSize(index), volumeFacts.totalText())
            var free = systemInfo.getPartitionFreeSpaceHumanReadableSize(index)
            verify(/^(0|[0-9]+(\.[0-9])? (B|KB|MB|GB|TB))$/.test(free), free)
        }

        function test_whatIsNoLocalFileHasNoVolume() {
            compare(systemInfo.getPartitionIndexForFile("https://sorbex.invalid/export.png"), -1)
            compare(systemInfo.getPartitionIndexForFile(""), -1)
            compare(systemInfo.getPartitionIndexForFile("file:///no/such/folder/anywhere/file.png"), -1)
        }

        function test_anIndexOutsideTheListHasNoSize() {
            compare(systemInfo.getPartitionHumanReadableSize(-1), "")
            compare(systemInfo.getPartitionFreeSpaceHumanReadableSize(volumeFacts.volumeCount()), "")
        }
    }
}
