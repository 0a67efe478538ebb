<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ko_KR" sourcelanguage="zh_CN">
<context>
    <name>QObject</name>
    <message>
        <source>程序启动，相机数</source>
        <translation>프로그램 시작, 카메라 수</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>系统打开失败，请选择要执行的操作</source>
        <translation>시스템 시작 실패. 작업을 선택하세요</translation>
    </message>
    <message>
        <source>更新程序</source>
        <translation>업데이트</translation>
    </message>
    <message>
        <source>关机</source>
        <translation>전원 끄기</translation>
    </message>
    <message>
        <source>重置参数</source>
        <translation>파라미터
초기화</translation>
    </message>
    <message>
        <source>恢复出厂设置</source>
        <translation>공장 초기화</translation>
    </message>
    <message>
        <source>确定关机吗？</source>
        <translation>전원을 끄시겠습니까?</translation>
    </message>
    <message>
        <source>确认要还原系统参数吗？</source>
        <translation>시스템 파라미터를 복원하시겠습니까?</translation>
    </message>
    <message>
        <source>确定要恢复出厂设置吗？</source>
        <translation>공장 설정으로 초기화하시겠습니까?</translation>
    </message>
    <message>
        <source>未找到U盘</source>
        <translation>USB를 찾을 수 없습니다</translation>
    </message>
    <message>
        <source>选择投影数据文件目录</source>
        <translation>업데이트 패키지 선택</translation>
    </message>
    <message>
        <source>文件复制失败，系统未重启</source>
        <translation>파일 복사 실패, 재시작하지 않았습니다</translation>
    </message>
    <message>
        <source>请选择U盘上的更新包</source>
        <translation>USB의 업데이트 패키지를 선택하세요</translation>
    </message>
</context>
<context>
    <name>MessageBox</name>
    <message>
        <source>否</source>
        <translation>아니요</translation>
    </message>
    <message>
        <source>是</source>
        <translation>예</translation>
    </message>
</context>
<context>
    <name>WarnDialog</name>
    <message>
        <source>确定</source>
        <translation>확인</translation>
    </message>
</context>
</TS>
